// An 8250-compatible UART with FIFOs (a 16550): divisor latch, line control, FIFO control and
// line status, with the received and transmitted bytes on a link. No interrupts are raised.
#pragma once

#include "platform/cards/midicard.h"

namespace platform {

namespace uart {
constexpr uint16_t Data = 0;         // receive buffer / transmit holding; divisor low with Dlab
constexpr uint16_t IntEnable = 1;    // divisor high with Dlab
constexpr uint16_t IntId = 2;        // reads; writes are FIFO control
constexpr uint16_t FifoControl = 2;
constexpr uint16_t LineControl = 3;
constexpr uint16_t ModemControl = 4;
constexpr uint16_t LineStatus = 5;
constexpr uint16_t ModemStatus = 6;
constexpr uint16_t Scratch = 7;
constexpr uint16_t Ports = 8;
constexpr uint32_t Clock = 115200;  // bit/s with divisor 1
namespace Lcr {
constexpr uint8_t Dlab = 0x80;  // divisor latch access
}
namespace Lsr {
constexpr uint8_t DataReady = 0x01;
constexpr uint8_t ThrEmpty = 0x20;  // transmit holding register empty
constexpr uint8_t TxEmpty = 0x40;   // transmitter idle
}  // namespace Lsr
namespace Fcr {
constexpr uint8_t Enable = 0x01;
}
namespace Iir {
constexpr uint8_t NoneWaiting = 0x01;  // no interrupt pending
constexpr uint8_t FifosOn = 0xC0;
}  // namespace Iir
namespace Msr {
constexpr uint8_t Cts = 0x10, Dsr = 0x20, Dcd = 0x80;
}
constexpr uint8_t IntEnableBits = 0x0F;
}  // namespace uart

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
