// The PC's clocks: the BIOS tick count and a millisecond delay.
#pragma once

#include <cstdint>

// Ticks of the 8254 timer at 1193182 / 65536 Hz (about 18.2 a second) since the program began.
uint32_t biosticks();

// Waits n milliseconds. The machine stays live meanwhile: input is gathered and the window
// refreshed.
void delayms(unsigned n);
