// The frame as one picture in a terminal's own graphics (libchafa's sixel, kitty or iTerm2
// output): real pixels, sent whole each time the frame changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video/termpixels.h"

struct ChafaTermInfo;
struct ChafaCanvas;

namespace platform {

class TermImage {
 public:
  // info: the terminal's sequences, kept referenced; pixelmode: the ChafaPixelMode to send.
  TermImage(ChafaTermInfo* info, int pixelmode);
  ~TermImage();
  TermImage(const TermImage&) = delete;
  TermImage& operator=(const TermImage&) = delete;

  // The picture covers cols x rows cells from column x, row y (0-based), each of them made of
  // cellw x cellh pixels: the cells' real size on a terminal that shows pixels one to one
  // (sixel), any size on one that scales the picture to its cells (kitty, iTerm2).
  void place(int x, int y, int cols, int rows, int cellw, int cellh);
  // Appends to out the sequences that show the frame (w x h pixels, pitch bytes apart, through
  // the DAC dac).
  void update(const uint8_t* frame, int w, int h, int pitch, const uint8_t* dac,
              std::string& out);

 private:
  ChafaTermInfo* info_;
  int mode_;
  ChafaCanvas* canvas_ = nullptr;
  int x_ = 0, y_ = 0, cols_ = 0, rows_ = 0, cellw_ = 0, cellh_ = 0;
  int srcw_ = 0, srch_ = 0;
  Sampling sampling_;
  std::vector<uint32_t> pixels_;
};

}  // namespace platform
