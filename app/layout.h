// The screen layout: one row per channel, its note cells, its label, the heartbeat square.
// The layout in force is the program's keylayout (app/program.h): 0 bars, 1 piano keyboards.
#pragma once

#include <cstdint>

void setpalette();
void drawnote(int16_t channel, int16_t note, int16_t velocity, int16_t bend);
void setlayout(int16_t layout);
void drawlabel(int16_t channel);
void drawlabels();
void heartbeat();
