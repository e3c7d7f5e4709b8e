// Voice names by (channel, bank MSB, bank LSB, program) under GM, GS or XG. Every argument is
// signed 16-bit; every lookup returns constant text from voices/voicetable.h or null, which the
// caller neither copies nor frees. Channel 9 is the drum channel in all three standards.
#pragma once

#include <cstdint>

#include "base/midistd.h"
#include "voices/voicetable.h"

// Channel 0-15 and MSB, LSB and program each 0-127.
bool validvoice(int16_t channel, int16_t msb, int16_t lsb, int16_t program);

// The name of the first of count rows with this program and bank; null without a table or row.
const char* findvoice(const VoiceEntry* table, int16_t count, int16_t program, int16_t bank);

// Under one standard. The GM name exists for every valid channel and program ("GM Drums" on
// channel 9); the GS and XG ones are null for a combination that standard does not name.
const char* gmvoicename(int16_t channel, int16_t msb, int16_t lsb, int16_t program);
const char* gsvoicename(int16_t channel, int16_t msb, int16_t lsb, int16_t program);
const char* xgvoicename(int16_t channel, int16_t msb, int16_t lsb, int16_t program);

// The name under standard (GS, XG; anything else is GM), falling back to the
// GM name where that standard has none.
const char* voicename(int16_t channel, int16_t msb, int16_t lsb, int16_t program,
                      int16_t standard);
