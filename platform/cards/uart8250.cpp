/*
 * Answers the register ports from stored state and passes data bytes to and from the link. The
 * latch bit in line control decides whether the data and interrupt-enable ports reach the divisor
 * instead. Status reads leave a mark, so that only a run of them is charged as a wait.
 */
#include "platform/cards/uart8250.h"

namespace platform {

using namespace uart;

uint8_t Uart8250::read(uint16_t offset) {
  bool dlab = state_.lcr & Lcr::Dlab;
  // Any other access ends the run, so the first status read after it is not charged.
  if (offset != LineStatus) state_.afterstatus = false;
  switch (offset) {
    case Data:
      if (dlab) return uint8_t(state_.divisor);
      return inwaiting() ? inbyte() : 0;
    case IntEnable:
      return dlab ? uint8_t(state_.divisor >> 8) : state_.ier;
    case IntId:
      return uint8_t(Iir::NoneWaiting | ((state_.fcr & Fcr::Enable) ? Iir::FifosOn : 0));
    case LineControl:
      return state_.lcr;
    case ModemControl:
      return state_.mcr;
    case LineStatus: {
      bool ready = inwaiting();
      bool room = link_->canwrite();
      // As at the MPU-401: a run of status reads without a received byte, or with the
      // transmitter full, is a wait.
      if ((!ready || !room) && state_.afterstatus) foundnothing();
      state_.afterstatus = true;
      return uint8_t((ready ? Lsr::DataReady : 0) | (room ? Lsr::ThrEmpty | Lsr::TxEmpty : 0));
    }
    case ModemStatus:
      return Msr::Cts | Msr::Dsr | Msr::Dcd;
    case Scratch:
      return state_.scratch;
  }
  return 0;
}

void Uart8250::write(uint16_t offset, uint8_t value) {
  state_.afterstatus = false;
  bool dlab = state_.lcr & Lcr::Dlab;
  switch (offset) {
    case Data:
      // Each half of the divisor is replaced alone, so the two writes may come in either order:
      // 0x0C here and 0x01 in the high half make 0x010C.
      if (dlab)
        state_.divisor = uint16_t((state_.divisor & 0xFF00) | value);
      else
        outbyte(value);
      break;
    case IntEnable:
      if (dlab)
        state_.divisor = uint16_t((state_.divisor & 0x00FF) | (value << 8));
      else
        state_.ier = value & IntEnableBits;
      break;
    case FifoControl:
      state_.fcr = value;
      break;
    // A divisor of 0 leaves the link's speed as it was, since it cannot be divided by.
    case LineControl:
      // Closing the latch puts the programmed speed on the line.
      if (dlab && !(value & Lcr::Dlab) && state_.divisor) link_->setspeed(Clock / state_.divisor);
      state_.lcr = value;
      break;
    case ModemControl:
      state_.mcr = value;
      break;
    case Scratch:
      state_.scratch = value;
      break;
  }
}

}  // namespace platform
