/*
 * Turns the program's port accesses into MIDI traffic on the link: a command byte arms the next
 * write or switches input on, and reads give the reset answer before received bytes.
 */
#include "platform/cards/sbdsp.h"

namespace platform {

using namespace sb;

uint8_t SbDsp::read(uint16_t offset) {
  switch (offset) {
    case ReadStatus: {
      bool ready = state_.answer || (state_.midiin && inwaiting());
      if (!ready) foundnothing();
      return ready ? DataReady : 0;
    }
    case ReadData:
      if (state_.answer) {
        state_.answer = false;
        state_.last = ResetAnswer;
      } else if (state_.midiin && inwaiting()) {
        state_.last = inbyte();
      }
      return state_.last;
    case Write: {
      bool busy = !link_->canwrite();
      if (busy) foundnothing();
      return busy ? WriteBusy : 0;
    }
  }
  return Unused;
}

void SbDsp::write(uint16_t offset, uint8_t value) {
  if (offset == Reset) {
    if (value & ResetLine) {
      state_.inreset = true;
    } else if (state_.inreset) {
      // Raising and then lowering the line resets every mode; lowering one that was not raised
      // changes nothing.
      state_ = {};
      state_.answer = true;
    }
    return;
  }
  if (offset != Write || state_.inreset) return;
  // Tested before the commands, so a MIDI byte equal to a command code still goes out as data.
  if (state_.midinext) {
    state_.midinext = false;
    outbyte(value);
  } else if (value == Cmd::MidiWrite) {
    state_.midinext = true;
  } else if (value == Cmd::MidiReadPoll) {
    state_.midiin = true;
  }
}

}  // namespace platform
