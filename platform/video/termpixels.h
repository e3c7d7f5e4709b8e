// The video card's frame as the RGBA pixels a terminal picture is made from: the DAC's colours,
// sampled nearest-neighbour to the picture's own pixel size.
//
// Nearest sampling keeps the frame's one-pixel lines and font strokes whole and gives every
// pixel of the picture one of the frame's colours exactly; and since a picture pixel depends
// on one frame pixel only, a change in the frame maps to the few terminal cells it touches.
#pragma once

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

}  // namespace platform
