// Text mode 3 as pixels: each cell's character through the card's loaded font (8 pixels wide,
// fontheight() high, 640 x 400 with the 8 x 16 font), in the attribute's colours as DAC
// entries 0-15, which hold the 16 text colours after a mode set. The window and the F12
// screenshot show the text screen through it.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

class VideoCard;

constexpr int kGlyphWidth = 8;

// px becomes width x height indices into the DAC; false outside text mode.
bool textframe(const VideoCard& card, std::vector<uint8_t>& px, int& width, int& height);

}  // namespace platform
