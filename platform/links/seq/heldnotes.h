// The notes a keyboard holds down, and its sustain pedal, as its messages pass: so that when
// the keyboard goes (unplugged, its program ended) what it left sounding can be ended, as its
// own note offs and pedal release would have.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

namespace platform {

class HeldNotes {
 public:
  // One whole message from the keyboard.
  void see(const uint8_t* p, size_t n) {
    if (n < 3) return;
    const uint8_t kind = p[0] & 0xF0, ch = p[0] & 0x0F;
    if (kind == 0x90 && p[2] != 0) {
      on_[ch].set(p[1] & 0x7F);
    } else if (kind == 0x80 || kind == 0x90) {
      on_[ch].reset(p[1] & 0x7F);
    } else if (kind == 0xB0 && p[1] == kSustain) {
      pedal_.set(ch, p[2] >= 64);
    } else if (kind == 0xB0 && (p[1] == kAllSoundOff || p[1] == kAllNotesOff)) {
      on_[ch].reset();
    }
  }
  // Hands each message that ends what is held to put (a note off of velocity 0 per note, then
  // the pedal's release per channel) and forgets it.
  template <typename Put>
  void release(Put put) {
    for (uint8_t ch = 0; ch < 16; ch++) {
      for (uint8_t key = 0; key < 128; key++)
        if (on_[ch][key]) {
          const uint8_t off[3] = {uint8_t(0x80 | ch), key, 0};
          put(off, sizeof off);
        }
      if (pedal_[ch]) {
        const uint8_t up[3] = {uint8_t(0xB0 | ch), kSustain, 0};
        put(up, sizeof up);
      }
      on_[ch].reset();
    }
    pedal_.reset();
  }

 private:
  static constexpr uint8_t kSustain = 64, kAllSoundOff = 120, kAllNotesOff = 123;
  std::array<std::bitset<128>, 16> on_{};
  std::bitset<16> pedal_;
};

}  // namespace platform
