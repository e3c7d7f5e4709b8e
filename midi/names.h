// Names for showing MIDI data to a person: a note number as c4, a program as a short
// instrument name (drum sets on channel 9). Each result lives in a buffer that the next call of
// the same function overwrites.
#pragma once

#include <cstdint>

// The letter (c, c#, ... b) and the octave note / 12 - 1: 60 is c4, 0 is c-1.
const char* notename(uint8_t note);
// On channel 9 the drum-set label ("Dr1"...), elsewhere the name of programs 0-127; any other
// program as its number.
const char* programname(int16_t program, int16_t channel);
