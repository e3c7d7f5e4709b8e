// The PC keyboard during the echo run. Key codes are 16-bit: a character code (1-255), or a
// cursor or function key's PC scan code shifted left by 8.
#pragma once

#include <cstdint>

namespace Key {
constexpr uint16_t Esc = 0x001B, Up = 0x4800, Down = 0x5000, Left = 0x4B00, Right = 0x4D00;
}

bool keypressed();
uint16_t getkey();   // waits for a key
uint16_t pollkey();  // a key, or 0 when none is waiting; never waits
void waitkey(uint16_t code);
void ungetkey(uint16_t code);

// Acts on one key of the echo run (0 for none): Esc ends the run (returns 1); K switches the
// layout; T switches between the graphics and the text screen; Up and Down move the selection through none, 0 .. 15; Left and Right step the
// selected channel's voice; R sends the set-up again; P is panic. Other keys do nothing.
int16_t keycommand(uint16_t key);
