// What a terminal can show, as the locale and the terminal's description say: whether its
// characters are UTF-8, and whether it has colours.
#pragma once

#include <string>

namespace platform {

struct TermCaps {
  bool utf8 = true;    // the locale's characters are UTF-8
  bool colour = true;  // the terminal has at least 8 colours
};

// Whether the locale of the environment (LC_ALL, LC_CTYPE, LANG) has UTF-8 characters.
bool localeutf8();

// The colours of the terminal named term, from its terminfo description: 0 for one without
// them (vt100, dumb), -1 where no description is found.
int terminfocolours(const std::string& term);

// The caps of the terminal the environment names (TERM and the locale); a terminal without a
// description is taken to have colours, as nearly every one has.
TermCaps environmentcaps();

}  // namespace platform
