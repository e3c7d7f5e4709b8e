// The graphics screen's layout: one row per channel with its label at the left and a cell for
// each of the 128 notes to its right, as thin bars (layout 0) or as a piano keyboard (layout
// 1); the heartbeat square; the init file's progress. The layout in force is the program's
// keylayout (app/program.h). Everything is drawn on theScreen from the program's state: the
// screen keeps no model of its own. The echo draws through app/draw.h.
#pragma once

#include <cstdint>

#include "app/screen.h"

// The note palette: reds 128-191 for velocities, greys 192-254, white 255.
void setpalette();

// The top row of a channel's strip (9 rows high) and the bar layout's column of a note.
int16_t rowy(int16_t channel);
int16_t notex(int16_t note);
void plot(int16_t x, int16_t y, uint8_t colour);

// The graphics screen: one 9-pixel row per channel, its label at the left and its 128 note
// cells as thin bars (layout 0) or as a piano keyboard (layout 1), the heartbeat square.
const Screen& graphicsscreen();
