// The video card's frame in the terminal the program runs in, for where no window can open
// (a small computer beside the synthesiser, a session over SSH): libchafa turns it into the
// terminal's own graphics (sixel, kitty, iTerm2) where chafa's terminal database says the
// terminal has them, else into coloured block symbols; a status line under the picture names
// the port and how to stop.
//
// The picture is the largest 4:3 one the terminal's size allows, fitted again when the size
// changes (SIGWINCH, through the console). The view draws in the alternate screen with the
// cursor hidden, and the console puts both back at exit, on signals and after a crash.
// Refreshes come from the machine's idle path, at most 30 times a second, only when the frame,
// the palette or the mode changed, and only once the terminal has taken what was sent before:
// output never blocks, so a slow link drops pictures rather than holding up the program. In
// symbol mode only the cells that changed are sent, in sixel mode bands of them. Text mode 3
// is shown as the terminal's own text (TermText) at the top left, the status line below it
// where the terminal has a row to spare for it.
//
// While the view is up it holds stderr (console::holdstderr): a line written there shows in
// the status line for a few seconds instead of being written over the picture, and all of
// them are written to stderr when the terminal is given back. A process that is not in its
// terminal's foreground (started with &) gets no view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/pacer.h"
#include "platform/machine/vga.h"

struct ChafaTermInfo;

namespace platform {

class TermCells;
class TermImage;
class TermText;

// Where the picture goes, in cells: column x, row y of its top-left cell (0-based), its size.
struct TermFit {
  int x = 0, y = 0, cols = 0, rows = 0;
  bool operator==(const TermFit&) const = default;
};

// The largest 4:3 picture on a screen of cols x rows cells, each cellw x cellh pixels (0 when
// not known: twice as high as wide), that leaves the last row to the status line; centred.
TermFit fitpicture(int cols, int rows, int cellw, int cellh);

class TermView : public Wakeable {
 public:
  // fd: the terminal to draw on (standard output); it is not written through but opened again,
  // so that writes that would wait do not change how the program's own output behaves.
  TermView(VideoCard& card, int fd);
  ~TermView() override;
  TermView(const TermView&) = delete;
  TermView& operator=(const TermView&) = delete;

  // Takes the terminal over; false when fd is no terminal that can be written.
  bool open();
  // Gives the terminal back as it was.
  void close();
  bool isopen() const { return out_ >= 0; }

  // The port and its link, shown in the status line.
  void setstatus(const std::string& text);
  // A message for the user, shown in the status line in place of the port for a while.
  void showmessage(const std::string& text, int64_t forus = kMessageUs);
  // The terminal's size changed: the picture is fitted again at the next refresh.
  void resized() { resized_ = true; }

  // The idle path: output the terminal can take now, then a refresh when one is due.
  void idle();
  // Queues and sends what changed since the last refresh (everything, with force); true when
  // something was sent.
  bool present(bool force = false);

  // What the view uses, for tests and benchmarks.
  const char* modename() const;
  // The terminal shows pictures (sixel, kitty, iTerm2), not only symbols.
  bool pictures() const;
  // Text mode: how many of the text's rows the terminal shows, and whether the status line
  // has a row of its own below them.
  static int textrows(int termrows);
  static bool statusbelowtext(int termrows);
  TermFit fit() const { return fit_; }
  const std::string& statusline() const { return statusline_; }
  static constexpr int64_t kMessageUs = 5000000;  // how long a message stays
  uint64_t bytessent() const { return sent_; }
  size_t queued() const { return pending_.size() - done_; }  // bytes the terminal has not taken
  bool drained() const { return queued() == 0; }
  // Symbol mode: the cells chafa drew in the last refresh; text mode: the cells sent.
  size_t cellsdrawn() const { return drawn_; }

  int wakefd() const override { return drained() ? -1 : out_; }
  short wakeevents() const override { return POLLOUT; }
  void onwake(short) override { flush(); }
  // The next refresh while something differs from what the terminal shows; the end of the
  // message that shows.
  int64_t due() override;

 private:
  void layout(std::string& out);
  void placeimage();
  bool presenttext(bool force, std::string& out);
  // The text row a message covers, -1 for none.
  int messagerow() const;
  void drawstatus(std::string& out);
  bool changed();
  void queue(const std::string& bytes);
  void flush();
  void writeall(const std::string& bytes, int timeoutms);

  // What is written to stderr while the view is up.
  class Messages : public Wakeable {
   public:
    explicit Messages(TermView& v) : view_(v) {}
    int wakefd() const override { return fd; }
    void onwake(short) override;
    int fd = -1;

   private:
    TermView& view_;
  };

  VideoCard& card_;
  int fd_;
  int out_ = -1;
  ChafaTermInfo* info_ = nullptr;
  int pixelmode_ = 0;
  int canvasmode_ = 0;
  std::unique_ptr<TermCells> cells_;  // symbol mode
  std::unique_ptr<TermImage> image_;  // the terminal's graphics
  Messages messages_{*this};
  std::unique_ptr<TermText> text_;    // text mode
  bool textplaced_ = false;           // the screen is laid out for text mode
  bool overtext_ = false;             // a message covers the text's last row
  PaceHandle watch_, hook_, messagewatch_;

  int termcols_ = 0, termrows_ = 0, cellw_ = 0, cellh_ = 0;
  TermFit fit_;
  bool resized_ = false, placed_ = false;
  std::string status_, statusline_;
  bool statusdirty_ = true;
  std::string message_;       // the newest message, while it shows
  int64_t messageuntil_ = 0;  // when the status comes back

  std::vector<uint8_t> shown_;  // the frame last sent
  uint32_t shownpal_ = 0, shownmode_ = 0;
  int64_t nextframe_ = 0;

  std::string pending_;  // sent from done_ on
  size_t done_ = 0;
  uint64_t sent_ = 0;
  size_t drawn_ = 0;
  bool broken_ = false;  // the terminal went away: nothing more is sent
};

}  // namespace platform
