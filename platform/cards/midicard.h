// What the emulated MIDI cards share: a link on their MIDI side, and the charge for a status
// read that found nothing to do (no input, or no room for output), which hands queued output
// on first, since the program is waiting.
#pragma once

#include <memory>

#include "platform/links/midilink.h"
#include "platform/machine/iobus.h"
#include "platform/machine/pacer.h"

namespace platform {

class MidiCard : public IoDevice {
 public:
  explicit MidiCard(std::unique_ptr<MidiLink> link) : link_(std::move(link)) {}
  ~MidiCard() override {
    if (link_) link_->flush();
  }
  MidiLink& link() { return *link_; }

 protected:
  void foundnothing() {
    link_->flush();
    emptypoll(1);
  }
  std::unique_ptr<MidiLink> link_;
};

}  // namespace platform
