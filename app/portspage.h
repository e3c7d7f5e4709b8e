// The ports page, over the whole screen while it is up (key C): where MIDI comes from and goes
// to, every port the program's link could be joined to by kind (the ALSA sequencer's, JACK's,
// the serial lines, the built-in synthesiser, nothing), the joined ones marked, comings and
// goings shown as they happen. Up and Down choose, Enter joins, C or Esc close it; the echo goes
// on meanwhile, and the monitor is drawn again from the program's state when it closes.
#pragma once

#include <cstdint>

void openportspage();
bool portspageopen();

enum class PageKey { stays, relinked, closed };
// A key while the page is up (0 for none); relinked when the link was opened anew (joined
// elsewhere, or opened as it was again when that failed), which then wants the set-up.
PageKey portspagekey(uint16_t key);
// The program waits for MIDI: the page looks at the ports again every little while.
void portspageidle();
