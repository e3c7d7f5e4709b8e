// A Sound Blaster DSP as far as its polled MIDI goes: reset, MIDI output byte by byte, polled
// MIDI input.
#pragma once

#include "platform/cards/midicard.h"

namespace platform {

namespace sb {
constexpr uint16_t Reset = 0x06;        // write 1, then 0
constexpr uint16_t ReadData = 0x0A;     // a byte from the DSP
constexpr uint16_t Write = 0x0C;        // writes: command or data; reads: write status
constexpr uint16_t ReadStatus = 0x0E;   // reads: read status
constexpr uint16_t Ports = 0x10;
constexpr uint16_t DefaultBase = 0x220;
constexpr uint8_t WriteBusy = 0x80;  // at Write: the DSP cannot take a byte
constexpr uint8_t DataReady = 0x80;  // at ReadStatus: a byte waits at ReadData
constexpr uint8_t ResetLine = 0x01;
constexpr uint8_t ResetAnswer = 0xAA;
constexpr uint8_t Unused = 0xFF;  // what a register the card does not decode reads
namespace Cmd {
constexpr uint8_t MidiReadPoll = 0x30;  // MIDI input, polled, until reset
constexpr uint8_t MidiWrite = 0x38;     // the next byte goes out as MIDI
}  // namespace Cmd
}  // namespace sb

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
