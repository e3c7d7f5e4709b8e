// An 8250-compatible UART with FIFOs (a 16550): divisor latch, line control, FIFO control and
// line status, with the received and transmitted bytes on a link. No interrupts are raised.
#pragma once

#include "platform/cards/midicard.h"
#include "platform/hw/uart8250regs.h"

namespace platform {

class Uart8250 : public MidiCard {
 public:
  using MidiCard::MidiCard;
  uint8_t read(uint16_t offset) override;
  void write(uint16_t offset, uint8_t value) override;
  uint16_t divisor() const { return state_.divisor; }
  uint8_t linecontrol() const { return state_.lcr; }
  uint8_t fifocontrol() const { return state_.fcr; }

 private:
  struct State {
    uint16_t divisor = 0;
    uint8_t ier = 0, lcr = 0, mcr = 0, fcr = 0, scratch = 0;
    bool afterstatus = false;  // the last access was a line status read
  } state_;
};

}  // namespace platform
