// The video card's frame as the RGBA pixels a terminal picture is made from: the DAC's colours,
// sampled nearest-neighbour to the picture's own pixel size.
//
// Nearest sampling keeps the frame's one-pixel lines and font strokes whole and gives every
// pixel of the picture one of the frame's colours exactly; and since a picture pixel depends
// on one frame pixel only, a change in the frame maps to the few terminal cells it touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The DAC's 256 colours as RGBA8 pixels in memory order r, g, b, a (opaque).
void daclut(const uint8_t* dac, uint32_t lut[256]);

// Which frame pixel each picture pixel shows, for a frame of srcw x srch in a picture of
// pw x ph pixels.
struct Sampling {
  std::vector<int> sx, sy;  // frame column per picture column, frame row per picture row
  void fit(int srcw, int srch, int pw, int ph);
  int width() const { return int(sx.size()); }
  int height() const { return int(sy.size()); }
};

// The picture's pixels x0 .. x0 + w - 1 by y0 .. y0 + h - 1, row after row, into out (w x h).
void samplerect(const uint8_t* frame, int pitch, const uint32_t* lut, const Sampling& s, int x0,
                int y0, int w, int h, uint32_t* out);

// The cells of a picture that show something else since the frame they were last drawn from:
// the frame pixels that changed, or whose colour did, mapped to the cells that sample them.
class CellChanges {
 public:
  // A picture of cols x rows cells of cellw x cellh pixels, of which the top height pixel rows
  // show the frame (all of them, when not given); every cell is to be drawn.
  void place(int cols, int rows, int cellw, int cellh, int height = -1);
  // Marks the cells that frame (w x h pixels, pitch bytes apart, coloured through lut) changes
  // against the frame taken last (every cell, for the first frame or one of another size), and
  // takes it.
  void take(const uint8_t* frame, int w, int h, int pitch, const uint32_t* lut);
  // Every cell is to be drawn again.
  void all() { all_ = true; }

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  const Sampling& sampling() const { return sampling_; }
  // Per cell of row r: 1 where it is to be drawn; cleared by whoever draws it.
  uint8_t* row(int r) { return dirty_.data() + size_t(r) * size_t(cols_); }

 private:
  void resample(int w, int h);

  int cols_ = 0, rows_ = 0, cellw_ = 0, cellh_ = 0, height_ = 0;
  Sampling sampling_;
  int srcw_ = 0, srch_ = 0;
  // For each frame column (row), the first and last column (row) of cells that show it;
  // first > last where no cell does.
  std::vector<int> colfirst_, collast_, rowfirst_, rowlast_;
  std::vector<uint8_t> last_;  // the frame taken last
  uint32_t lastlut_[256] = {};
  bool all_ = true;
  std::vector<uint8_t> dirty_;
};

}  // namespace platform
