// An MPU-401 in the mode the program uses it: intelligent after power-on and reset, passing
// raw MIDI through its data port once it has acknowledged the UART-mode command.
#pragma once

#include "platform/cards/midicard.h"
#include "platform/hw/mpu401regs.h"

namespace platform {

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
