/*
 * Defines the shared channel state, all starting at zero, so every channel starts disabled.
 */
#include "app/chanstate.h"

int16_t midispec = GM;
bool sendgm = false, sendgs = false, sendxg = false;
int16_t msbank[16];
int16_t lsbank[16];
int16_t program[16];
bool chanenable[16];
int16_t pitchbend[16];
uint8_t notevel[16][128];
int16_t notebend[16][128];
