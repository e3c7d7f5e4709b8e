// Text mode 3 as the terminal's own text: each cell's code page 437 character as UTF-8, its
// attribute's 16 colours as the terminal's 16 (SGR 30-37 and 90-97, 40-47 and 100-107), sent
// as changes: only the cells that differ from what the terminal shows, as runs behind cursor
// moves. Never a picture, so it reads the same in any terminal, tmux and a slow link. Where the
// locale's characters are not UTF-8 the cells are plain ASCII (the nearest letter or line
// drawing); on a terminal without colours the attribute is bold for a bright character and
// reverse video for a coloured background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/termcaps.h"

namespace platform {

// The Unicode character that shows a code page 437 character (0 and 255 as blanks).
uint32_t cp437(uint8_t c);
// The printable ASCII character nearest to a code page 437 character.
char cp437ascii(uint8_t c);
// c as UTF-8, appended to out.
void appendutf8(std::string& out, uint32_t c);

class TermText {
 public:
  explicit TermText(TermCaps caps = {}) : caps_(caps) {}

  // The text's top-left cols x rows cells at the screen's top-left; what the screen shows
  // there is taken as unknown.
  void place(int cols, int rows);
  // The screen was cleared: every cell is sent again.
  void forget();
  // The row shows something else (a message over it): it is sent again when next updated.
  void forgetrow(int row);
  // Appends to out what brings the screen to the text (rows of textcols cells, two bytes
  // each: character, attribute), all but the row skip (-1 for none); returns the number of
  // cells sent.
  size_t update(const uint8_t* text, int textcols, std::string& out, int skip = -1);
  // Whether update would send anything.
  bool differs(const uint8_t* text, int textcols, int skip = -1) const;

  int cols() const { return cols_; }
  int rows() const { return rows_; }

 private:
  static constexpr uint32_t kUnknown = 0xFFFFFFFF;
  TermCaps caps_;
  int cols_ = 0, rows_ = 0;
  std::vector<uint32_t> shown_;  // character | attribute << 8, as the screen shows it
};

}  // namespace platform
