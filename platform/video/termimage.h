// The frame as pictures in a terminal's own graphics (libchafa's sixel, kitty or iTerm2
// output): real pixels. Sixel terminals show pixels one to one and paint a new picture over
// the old one, so only bands of the cells that changed are sent; kitty and iTerm2 get the
// whole frame, small, which they scale to the cells it covers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/termpixels.h"

struct ChafaTermInfo;
struct ChafaCanvasConfig;

namespace platform {

// Sixel data comes in rows of six pixels, and libchafa makes a sixel picture only as many
// whole ones tall as fit, scaling the pixels it is given into them.
constexpr int kSixelRows = 6;

// A band of a sixel picture: cell rows row .. row + rows - 1, drawn as height pixel rows from
// the top of cell row row. A band starts where a sixel row of the whole picture and a cell
// meet, so that put at its cell it lands on the whole picture's own pixels.
struct SixelBand {
  int row = 0, rows = 0, height = 0;
  bool operator==(const SixelBand&) const = default;
};

// The band that holds cell row r of a picture of rows cells of cellh pixels.
SixelBand sixelband(int r, int rows, int cellh);
// How many pixel rows a sixel picture of the given height shows: whole sixel rows.
constexpr int sixelheight(int pixels) { return pixels - pixels % kSixelRows; }

class TermImage {
 public:
  // info: the terminal's sequences, kept referenced; pixelmode: the ChafaPixelMode to send.
  TermImage(ChafaTermInfo* info, int pixelmode);
  ~TermImage();
  TermImage(const TermImage&) = delete;
  TermImage& operator=(const TermImage&) = delete;

  // The picture covers cols x rows cells from column x, row y (0-based), each of them made of
  // cellw x cellh pixels: the cells' real size where pixels show one to one (sixel), any size
  // where the terminal scales the picture to its cells (kitty, iTerm2). Drawn whole next.
  void place(int x, int y, int cols, int rows, int cellw, int cellh);
  // Appends to out the pictures that show what changed in the frame (w x h pixels, pitch
  // bytes apart, through the DAC dac) since the last update; returns how many.
  int update(const uint8_t* frame, int w, int h, int pitch, const uint8_t* dac,
             std::string& out);

 private:
  void draw(const uint8_t* frame, int pitch, const uint32_t* lut, int c0, int r0, int cols,
            int rows, std::string& out);

  ChafaTermInfo* info_;
  int mode_;
  ChafaCanvasConfig* config_ = nullptr;
  int x_ = 0, y_ = 0, cols_ = 0, rows_ = 0, cellw_ = 0, cellh_ = 0;
  CellChanges changes_;
  std::vector<uint32_t> pixels_;
};

}  // namespace platform
