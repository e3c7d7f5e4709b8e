#include "platform/cards/mpu401.h"

namespace platform {

using namespace mpu;

uint8_t Mpu401::read(uint16_t offset) {
  if (offset == Command) {
    bool input = state_.acks > 0 || (state_.uart && inwaiting());
    bool busy = state_.uart && !link_->canwrite();
    // A run of status reads that find no input, or no room for output, is a wait; the first
    // read after a data access is usually the output handshake and goes free.
    if ((!input || busy) && state_.afterstatus) foundnothing();
    state_.afterstatus = true;
    return uint8_t((busy ? Status::OutputBusy : 0) | (input ? 0 : Status::InputEmpty));
  }
  state_.afterstatus = false;
  if (state_.acks > 0) {
    state_.acks--;
    return Ack;
  }
  if (state_.uart && inwaiting()) return inbyte();
  return IdleData;
}

void Mpu401::write(uint16_t offset, uint8_t value) {
  state_.afterstatus = false;
  if (offset == Data) {
    if (state_.uart) outbyte(value);
    return;
  }
  if (value == Cmd::Reset) {
    state_ = {};
    state_.acks = 1;
    return;
  }
  // In UART mode every command but reset is ignored; in intelligent mode each is
  // acknowledged, and the UART-mode command switches the mode.
  if (state_.uart) return;
  if (value == Cmd::EnterUart) state_.uart = true;
  if (state_.acks < 255) state_.acks++;
}

}  // namespace platform
