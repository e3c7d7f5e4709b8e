// What the emulated MIDI cards share: a link on their MIDI side, which takes and gives whole
// messages while the program reads and writes bytes; and the charge for a status read that
// found nothing to do (no input, or no room for output), which hands queued output on first,
// since the program is waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "midi/midiwire.h"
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
  // Another link behind the card from now on: the one in place goes first (a server's client
  // and the synthesiser's audio are let go of before make() opens the next), and what was
  // begun of a received message with it.
  template <class Make>
  void relink(Make make) {
    link_->flush();
    link_.reset();
    inpos_ = 0;
    link_ = make();
  }

 protected:
  void foundnothing() {
    link_->flush();
    emptycardpoll(1);
  }
  // A received byte waits: the rest of the message being read, or another.
  bool inwaiting() { return link_->waiting(); }
  // The next received byte; only after inwaiting() said so.
  uint8_t inbyte() {
    const MidiMessage& m = link_->message();
    const uint8_t b = inpos_ < m.length ? m.bytes[inpos_] : 0;
    if (++inpos_ >= m.length) {
      inpos_ = 0;
      link_->next();
    }
    return b;
  }
  // One byte the program wrote: the messages it ends go to the link, framed here once.
  void outbyte(uint8_t b) {
    out_.feed(b, [this](const uint8_t* p, size_t n) { link_->send(p, n); });
  }

  std::unique_ptr<MidiLink> link_;

 private:
  midiwire::StreamFramer out_;
  uint32_t inpos_ = 0;  // bytes of the waiting message the program has read
};

}  // namespace platform
