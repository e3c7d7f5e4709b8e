// Which sound a channel's bank select and program change choose on a module of the standard in
// force, in a General MIDI soundfont's numbering (melodic banks 0-127, drum kits in bank 128):
//   GM  one bank; channel 10 plays drums.
//   GS  the variation bank is the bank MSB (LSB picks a map and is left alone); channel 10
//       plays drums, its program the kit.
//   XG  the variation bank is the bank LSB; MSB 127 makes any channel a drum channel (its
//       program the kit), MSB 126 one of sound-effect kits, MSB 64 sound effects; channel 10
//       plays drums until a bank select says otherwise.
// The standard follows the resets that pass (GM System On, the GS reset, XG System On). Plain
// logic: the synthesiser asks it and does the selecting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/midistd.h"

namespace platform {

class BankMode {
 public:
  static constexpr int kDrumBank = 128;

  struct Choice {
    bool drum;
    int bank;
  };

  int16_t standard() const { return standard_; }
  // An exclusive that passes (F0 ... F7): true when it was a reset, which sets the standard in
  // force and puts every channel back as the standard has it.
  bool exclusive(const uint8_t* p, size_t n);
  void bankmsb(int ch, uint8_t v) { msb_[ch] = v; }
  void banklsb(int ch, uint8_t v) { lsb_[ch] = v; }
  // What a program change on the channel selects now.
  Choice choose(int ch) const;

 private:
  void reset(int16_t standard);

  int16_t standard_ = GM;
  uint8_t msb_[16] = {}, lsb_[16] = {};
};

}  // namespace platform
