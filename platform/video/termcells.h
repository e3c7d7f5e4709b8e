// The frame as coloured Unicode symbols in terminal cells (libchafa's symbol mode), sent as
// changes: only the cells whose picture changed are drawn again by chafa, and only the cells
// that then differ from what the terminal shows are sent, as runs behind a cursor move.
//
// A cell's symbol depends only on its own 8 x 8 pixels (the picture is sampled to exactly
// that size, so chafa does not scale), which is what lets a few cells be drawn on their own
// and still come out as a drawing of the whole picture would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/video/termpixels.h"

struct ChafaTermInfo;
struct ChafaCanvas;
struct ChafaCanvasConfig;

namespace platform {

class TermCells {
 public:
  // info: the terminal's sequences, kept referenced; canvasmode: the ChafaCanvasMode its
  // colours allow; utf8: the locale's characters are UTF-8, else the cells are ASCII.
  TermCells(ChafaTermInfo* info, int canvasmode, bool utf8 = true);
  ~TermCells();
  TermCells(const TermCells&) = delete;
  TermCells& operator=(const TermCells&) = delete;

  // The picture is cols x rows cells with its top-left cell at column x, row y of the screen
  // (0-based). What the screen shows there is taken as unknown.
  void place(int x, int y, int cols, int rows);
  // The screen was cleared: every cell is sent again.
  void forget();
  // Appends to out what brings the screen from what it shows to the frame (w x h pixels,
  // pitch bytes apart, through the DAC dac); returns the number of cells sent.
  size_t update(const uint8_t* frame, int w, int h, int pitch, const uint8_t* dac,
                std::string& out);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // The cells drawn again in the last update, by chafa or as one colour (a measure of work).
  size_t drawn() const { return drawn_; }

 private:
  struct Cell {
    uint32_t ch = 0;  // 0: not known
    int32_t fg = 0, bg = 0;
    bool operator==(const Cell&) const = default;
  };
  void draw(const uint8_t* frame, int pitch, const uint32_t* lut, int row, int c0, int c1);
  Cell tocell(ChafaCanvas* cv, int i) const;
  Cell solid(uint32_t rgba);
  ChafaCanvas* canvas(int width);
  void emit(std::string& out, size_t& sent);
  void pen(std::string& out, const Cell& c);

  ChafaTermInfo* info_;
  int mode_;
  ChafaCanvasConfig* config_ = nullptr;
  std::vector<ChafaCanvas*> canvases_;  // by width in cells, made when first needed

  int x_ = 0, y_ = 0, cols_ = 0, rows_ = 0;
  CellChanges changes_;
  std::vector<Cell> cells_, shown_;  // what the picture is; what the screen shows
  bool penknown_ = false;
  Cell pen_;
  std::vector<uint32_t> pixels_;
  std::unordered_map<uint32_t, Cell> solids_;  // chafa's cell for a cell of one colour
  size_t drawn_ = 0;
};

}  // namespace platform
