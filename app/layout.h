// The screen layout: one row per channel with its label at the left and a cell for each of the
// 128 notes to its right, as thin bars (layout 0) or as a piano keyboard (layout 1); the
// heartbeat square; the init file's progress. The layout in force is the program's keylayout
// (app/program.h). Everything is drawn on theScreen and can be redrawn from the program's
// state with setlayout and drawlabels: the screen keeps no model of its own. While the text
// screen is up (the program's textscreen), these draw on it instead (app/textscreen).
#pragma once

#include <cstdint>

// The note palette: reds 128-191 for velocities, greys 192-254, white 255.
void setpalette();

// The top row of a channel's strip (9 rows high) and the bar layout's column of a note.
int16_t rowy(int16_t channel);
int16_t notex(int16_t note);
void plot(int16_t x, int16_t y, uint8_t colour);

// One note cell in the current layout; velocity 0 draws the silent state.
void drawnote(int16_t channel, int16_t note, int16_t velocity, int16_t bend);
// Clears one cell of the current layout, as it was drawn with bend.
void erasenote(int16_t channel, int16_t note, int16_t bend);
// Erases every cell, switches to layout and draws every cell from the note state.
void setlayout(int16_t layout);

// The channel's voice name, on red for the selected channel; channels outside 0-15 draw nothing.
void drawlabel(int16_t channel);
// The program's part of the status line (standard, channel and voice, keys) as it is now.
void showrunstatus();
void drawlabels();

// The channel's pitch bend where the screen shows it as a value (the text screen); the graphics
// screen shows it in the notes drawn with it.
void drawbend(int16_t channel);

// The activity square, lit for 3 of every 18 clock ticks.
void heartbeat();
void drawprogress(int16_t percent);
