// The per-channel state that the echo run, the settings file, the keyboard commands and the
// init-file loader share. Channels are 0-15 here, 1-16 wherever a user types or reads them.
#pragma once

#include <cstdint>

// The standard the synthesiser is taken to follow.
enum : int16_t { GM = 0, GS = 1, XG = 2 };

extern int16_t midispec;
extern bool sendgm, sendgs, sendxg;  // send that reset message at the start of the run

// Voices: 0-127 each, sent on the wire as their low 8 bits.
extern int16_t msbank[16];
extern int16_t lsbank[16];
extern int16_t program[16];

extern bool chanenable[16];  // channel messages on the channel are shown and echoed

// Note state, cleared at the start of every run.
extern int16_t pitchbend[16];        // -8192..8191, 0 = centre
extern uint8_t notevel[16][128];     // velocity of each sounding note, 0 = silent
extern int16_t notebend[16][128];    // the bend the note is drawn with
