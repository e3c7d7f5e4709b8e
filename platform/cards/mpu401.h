// An MPU-401 in the mode the program uses it: intelligent after power-on and reset, passing
// raw MIDI through its data port once it has acknowledged the UART-mode command.
#pragma once

#include "platform/cards/midicard.h"

namespace platform {

namespace mpu {
constexpr uint16_t Data = 0;     // MIDI bytes and acknowledges
constexpr uint16_t Command = 1;  // writes: commands; reads: the status byte
constexpr uint16_t Ports = 2;
constexpr uint16_t DefaultBase = 0x330;
namespace Status {
constexpr uint8_t OutputBusy = 0x40;  // cannot take a byte now
constexpr uint8_t InputEmpty = 0x80;  // nothing waiting at the data port
}  // namespace Status
namespace Cmd {
constexpr uint8_t Reset = 0xFF;
constexpr uint8_t EnterUart = 0x3F;
}  // namespace Cmd
constexpr uint8_t Ack = 0xFE;
constexpr uint8_t IdleData = 0xFF;  // the data port with nothing to give
}  // namespace mpu

class Mpu401 : public MidiCard {
 public:
  using MidiCard::MidiCard;
  uint8_t read(uint16_t offset) override;
  void write(uint16_t offset, uint8_t value) override;
  bool uartmode() const { return state_.uart; }

 private:
  struct State {
    bool uart = false;
    uint8_t acks = 0;         // acknowledges waiting at the data port
    bool afterstatus = false;  // the last access was a status read
  } state_;
};

}  // namespace platform
