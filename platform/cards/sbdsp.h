// A Sound Blaster DSP as far as its polled MIDI goes: reset, MIDI output byte by byte, polled
// MIDI input.
#pragma once

#include "platform/cards/midicard.h"
#include "platform/hw/sbdspregs.h"

namespace platform {

class SbDsp : public MidiCard {
 public:
  using MidiCard::MidiCard;
  uint8_t read(uint16_t offset) override;
  void write(uint16_t offset, uint8_t value) override;
  bool midiinput() const { return state_.midiin; }

 private:
  struct State {
    bool inreset = false;   // the reset line is up
    bool answer = false;    // 0xAA waits after a reset
    bool midinext = false;  // the next byte written is MIDI data
    bool midiin = false;    // polled MIDI input is on
    uint8_t last = 0;       // what the data port last gave
  } state_;
};

}  // namespace platform
