/*
 * Keeps each channel's two bank select bytes and turns them into a soundfont bank when asked. A
 * recognised reset exclusive switches the standard and clears those bytes, so a bank select sent
 * before a reset has no effect after it.
 */
#include "platform/links/synth/banks.h"

#include "midi/midifile.h"
#include "midi/resets.h"

namespace platform {
namespace {

constexpr int kDrumChannel = 9;
constexpr uint8_t kXgDrums = 127, kXgSfxKits = 126, kXgSfx = 64;

}  // namespace

bool BankMode::exclusive(const uint8_t* p, size_t n) {
  if (n < 3 || p[0] != 0xF0) return false;
  // The body after the F0, as the reset table and matchsysex take it.
  const uint8_t* body = p + 1;
  const uint32_t len = uint32_t(n - 1);
  if (matchsysex(resetmessages[RESET_GM].bytes, body, len)) reset(GM);
  else if (matchsysex(resetmessages[RESET_GS].bytes, body, len)) reset(GS);
  else if (matchsysex(resetmessages[RESET_XG].bytes, body, len)) reset(XG);
  else return false;
  return true;
}

void BankMode::reset(int16_t standard) {
  standard_ = standard;
  for (int c = 0; c < 16; c++) msb_[c] = lsb_[c] = 0;
  // Channel 10 is a drum channel here only through this stored MSB, so a later bank MSB of 0 makes
  // choose() treat it as melodic.
  if (standard == XG) msb_[kDrumChannel] = kXgDrums;
}

BankMode::Choice BankMode::choose(int ch) const {
  switch (standard_) {
    case GS:
      if (ch == kDrumChannel) return {true, kDrumBank};
      return {false, msb_[ch]};
    case XG:
      if (msb_[ch] == kXgDrums || msb_[ch] == kXgSfxKits) return {true, kDrumBank};
      if (msb_[ch] == kXgSfx) return {false, 0};
      // MSB 0 with LSB 8 gives melodic bank 8.
      return {false, lsb_[ch]};
    default:
      return {ch == kDrumChannel, ch == kDrumChannel ? kDrumBank : 0};
  }
}

}  // namespace platform
