/*
 * Turns a channel, bank select pair and program into a constant voice name, or null, by scanning
 * static tables. voicename picks the GS or XG lookup by standard and tries the GM one when that
 * yields null. Each standard's lookup replaces negative values by defaults before validvoice
 * checks the ranges, since that check rejects negatives.
 */
#include "voices/voicename.h"

namespace {

// Negative values select the default bank or program.
int16_t orzero(int16_t v) { return v < 0 ? int16_t(0) : v; }

// The drum kits are keyed by program alone.
const char* findkit(const VoiceEntry* table, int16_t count, int16_t program) {
  for (int16_t i = 0; i < count; i++)
    if (table[i].program == program) return table[i].name;
  return nullptr;
}

// Channels count from 0 here, so this is channel 10 in 1-16 numbering.
constexpr int16_t drumchannel = 9;

}  // namespace

bool validvoice(int16_t channel, int16_t msb, int16_t lsb, int16_t program) {
  auto in = [](int16_t v, int16_t hi) { return v >= 0 && v <= hi; };
  return in(channel, 15) && in(msb, 127) && in(lsb, 127) && in(program, 127);
}

const char* findvoice(const VoiceEntry* table, int16_t count, int16_t program, int16_t bank) {
  if (!table) return nullptr;
  for (int16_t i = 0; i < count; i++)
    if (table[i].program == program && table[i].bank == bank) return table[i].name;
  return nullptr;
}

// The bank is ignored, even one out of range, so voicename can still fall back here. Program 127
// reads gmnames[128], the last entry.
const char* gmvoicename(int16_t channel, int16_t, int16_t, int16_t program) {
  program = orzero(program);
  if (!validvoice(channel, 0, 0, program)) return nullptr;
  if (channel == drumchannel) return gmnames[0];
  return gmnames[program + 1];
}

const char* gsvoicename(int16_t channel, int16_t msb, int16_t lsb, int16_t program) {
  msb = orzero(msb);
  lsb = orzero(lsb);
  program = orzero(program);
  if (!validvoice(channel, msb, lsb, program)) return nullptr;
  if (channel == drumchannel) return findkit(gsdrums, gsdrumcount, program);
  // GS names the variations of the LSB 0 sound set only.
  if (lsb != 0) return nullptr;
  return findvoice(gsvoices, gsvoicecount, program, msb);
}

const char* xgvoicename(int16_t channel, int16_t msb, int16_t lsb, int16_t program) {
  // The drum channel defaults to the drum-kit bank.
  if (msb < 0) msb = channel == drumchannel ? int16_t(127) : int16_t(0);
  lsb = orzero(lsb);
  program = orzero(program);
  if (!validvoice(channel, msb, lsb, program)) return nullptr;
  if (channel != drumchannel) {
    // The normal-voice variations answer by LSB whatever the MSB says.
    if (const char* name = findvoice(xgvoices, xgvoicecount, program, lsb)) return name;
  }
  // Reached by drums and by normal voices without an LSB match. Drums with MSB -1 search bank 127.
  return findvoice(xgbankvoices, xgbankvoicecount, program, msb);
}

const char* voicename(int16_t channel, int16_t msb, int16_t lsb, int16_t program,
                      int16_t standard) {
  const char* name = nullptr;
  if (standard == GS)
    name = gsvoicename(channel, msb, lsb, program);
  else if (standard == XG)
    name = xgvoicename(channel, msb, lsb, program);
  // Still null when the channel is outside 0-15 or the program is above 127.
  return name ? name : gmvoicename(channel, msb, lsb, program);
}
