// The constant voice-name tables: GM program names, the GS drum kits, the GS and XG variation
// banks and the XG banks chosen by bank select MSB. Static data; lookups hand out pointers into it.
#pragma once

#include <cstdint>

// One row of a keyed table. Whether bank is the bank select MSB or LSB depends on the table;
// (program, bank) is unique within a table, so row order never changes an answer.
struct VoiceEntry {
  uint8_t program;
  uint8_t bank;
  const char* name;
};

inline constexpr int16_t gmnamecount = 129;
inline constexpr int16_t gsdrumcount = 10;
inline constexpr int16_t gsvoicecount = 448;
inline constexpr int16_t xgvoicecount = 357;
inline constexpr int16_t xgbankvoicecount = 60;

extern const char* const gmnames[gmnamecount];  // 0: the drum channel, 1-128: programs 0-127
extern const VoiceEntry gsdrums[gsdrumcount];   // drum kits by program; bank is not a key
extern const VoiceEntry gsvoices[gsvoicecount];  // by program and bank MSB
extern const VoiceEntry xgvoices[xgvoicecount];  // normal voices by program and bank LSB
extern const VoiceEntry xgbankvoices[xgbankvoicecount];  // by program and bank MSB 64, 126, 127
