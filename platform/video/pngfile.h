// PNG files of the display's frame.
#pragma once

#include <string>

namespace platform {

class VideoCard;

// Writes the card's current frame at its native size as an 8-bit indexed PNG whose palette is
// the DAC's, 6-bit components widened to 8 bits, put in place as files/putfile puts every file.
// False on failure or in a text mode, with why (when given) set to the reason; the file is
// then as it was.
bool writeframepng(VideoCard& card, const std::string& path, std::string* why = nullptr);
// The screen as it shows: the graphics frame, or in text mode the text drawn with the card's
// font (640 x 400 with the 8 x 16 one), its 16 colours the DAC's first entries.
bool writescreenpng(VideoCard& card, const std::string& path, std::string* why = nullptr);

}  // namespace platform
