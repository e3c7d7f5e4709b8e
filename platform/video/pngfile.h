// PNG files of the display's frame.
#pragma once

#include <string>

namespace platform {

class VideoCard;

// Writes the card's current frame at its native size as an 8-bit indexed PNG whose palette is
// the DAC's, 6-bit components widened to 8 bits. False (and no file left) on failure or in a
// text mode.
bool writeframepng(VideoCard& card, const std::string& path);

}  // namespace platform
