// PNG files of the display's frame.
#pragma once

#include <string>

namespace platform {

class VideoCard;

// Writes the card's current frame at its native size as an 8-bit indexed PNG whose palette is
// the DAC's, 6-bit components widened to 8 bits. False (and no file left) on failure or in a
// text mode.
bool writeframepng(VideoCard& card, const std::string& path);

// A 6-bit DAC component as the 8-bit value a screen shows: 0 stays 0, 63 becomes 255.
inline unsigned dacto8(unsigned v) { return (v << 2) | (v >> 4); }

}  // namespace platform
