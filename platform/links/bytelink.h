// The output side of the links that write a byte stream (tty, FIFO, file), over the input
// ring they share with the sequencer link.
//
// Output waits in a queue that pushout() hands on. Like a MIDI OUT socket, the link takes
// every byte the card sends at any time: what the peer does not take waits in the queue up to
// its bound, and then what gives way is chosen so that the synthesiser's state stays right
// (outqueue.h); the first drop is reported once.
#pragma once

#include <cstddef>
#include <string>

#include "platform/links/outqueue.h"
#include "platform/links/ringlink.h"

namespace platform {

class ByteLink : public RingLink {
 public:
  explicit ByteLink(std::string name) : RingLink(std::move(name)), out_([] { return nowus(); }) {}

  bool write(uint8_t b) override {
    if (out_.tight() && !outwait_) pushout();
    if (!out_.put(b)) dropped();
    outpending_ = out_.size() > 0 && !outwait_;
    return true;
  }

 protected:
  const uint8_t* outdata() const { return out_.data(); }
  size_t outsize() const { return out_.size(); }
  // Before a write: what has waited too long to be worth sending goes.
  void outexpire() {
    if (!out_.expire()) dropped();
  }
  // The peer took the first n queued bytes.
  void outsent(size_t n) {
    out_.sent(n);
    outpending_ = out_.size() > 0 && !outwait_;
  }
  // The peer is gone: what is queued goes nowhere.
  void outclear() {
    out_.clear();
    outpending_ = false;
  }
  // While the peer takes nothing, pushout waits to be called when it can (the idle card's
  // flush does not try).
  void outwaiting(bool wait) {
    outwait_ = wait;
    outpending_ = out_.size() > 0 && !outwait_;
  }
  bool outwaiting() const { return outwait_; }

 private:
  void dropped() {
    if (droppedonce_) return;
    droppedonce_ = true;
    report("the output is not being taken; what does not fit is dropped");
  }

  OutQueue out_;
  bool outwait_ = false;
  bool droppedonce_ = false;
};

}  // namespace platform
