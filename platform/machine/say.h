// The one way the emulated PC tells the user something (a link whose peer went, a setting it
// cannot use): one line on stderr, "keyrelay: " and the text. While the terminal view holds
// the terminal, stderr is caught by it (console::holdstderr), so the line shows in its status
// line and is written out when the terminal is given back, never over the picture.
#pragma once

namespace platform {

// printf-style; the line end is added. One write per line, so lines from the links' or JACK's
// threads never run into one another.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
