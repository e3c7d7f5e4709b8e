// The text screen: the whole monitor in video mode 3, drawn into the text memory at segment
// 0xB800 as a PC program would, beside the two graphics layouts. Row 0 is a ruler with the
// octaves' C marks, rows 1-16 the channels (number, voice name, the 128 notes as 64 half-block
// cells, the pitch bend), rows 17-22 the newest messages, newest last, row 23 the keys and the
// status; row 24 is left to the display. A cell is written only when it changes.
//
// It is one of the two screens of app/screen.h; the echo draws through app/draw.h whichever is
// up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/screen.h"

namespace textscreen {
constexpr int16_t Cols = 80, Rows = 25;
constexpr int16_t RulerRow = 0, FirstChannelRow = 1, FirstLogRow = 17, KeyRow = 23;
constexpr int16_t NumberCol = 0, NameCol = 3, NameWidth = 8, NoteCol = 11, BendCol = 75;
}  // namespace textscreen

// The text screen.
const Screen& textmodescreen();

// The cell of a note (two notes a cell), with this note at velocity and its neighbour as it is.
void textnote(int16_t channel, int16_t note, int16_t velocity);
// The channel's number and voice name, highlighted when it is selected.
void textlabel(int16_t channel);
void textbend(int16_t channel);
void textkeys();  // the key row with the port, the standard in force and the selection

// The log puts a message of this status in words: not real time (clock, active sensing).
inline bool describes(int16_t status) { return status >= 0x80 && status < 0xF8; }
// A message in the words of a text monitor ("ch 3  control 7 (volume) = 100") into out; 0 for
// one the log leaves out (real time, active sensing), else its length.
size_t describemessage(int16_t status, const uint8_t* data, uint16_t length, char* out,
                       size_t size);
