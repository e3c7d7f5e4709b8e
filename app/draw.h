// What the echo run draws, on whichever screen is up (app/screen.h): the note cells, the
// labels, the bends, the heartbeat, the init file's progress and the message log, with the
// program's part of the status line. The screen is chosen once, when showscreen changes the
// mode; until then it is the graphics screen.
#pragma once

#include <cstdint>

class Screen;

// The screen up now.
const Screen& screen();
// Switches to the text screen (true: mode 3, everything drawn from the program's state) or back
// to the graphics screen in the layout in force.
void showscreen(bool text);

// One note cell in the current layout; velocity 0 draws the silent state.
void drawnote(int16_t channel, int16_t note, int16_t velocity, int16_t bend);
// Clears one cell of the current layout, as it was drawn with bend.
void erasenote(int16_t channel, int16_t note, int16_t bend);
// Switches to layout (0 bars, 1 piano keyboards), kept for the graphics screen while the text
// screen is up, and draws every cell from the note state.
void setlayout(int16_t layout);
// The channel's voice name, on red for the selected channel; channels outside 0-15 draw nothing.
void drawlabel(int16_t channel);
void drawlabels();
// The channel's pitch bend where the screen shows it as a value (the text screen); the graphics
// screen shows it in the notes drawn with it.
void drawbend(int16_t channel);
// The activity square, lit for 3 of every 18 clock ticks.
void heartbeat();
// The program waits for MIDI: the screen shows what changed below it.
void screenidle();
void drawprogress(int16_t percent);
// The program's part of the status line (standard, channel and voice, keys) as it is now.
void showrunstatus();
// Adds the message to the program's log, which the text screen shows in its log rows.
void logmessage(int16_t status, const uint8_t* data, uint16_t length);
// A line of the program's own in the message log, newest last.
void logline(const char* text);
