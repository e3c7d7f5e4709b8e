// The links that carry a byte stream (tty, FIFO, file): what they read is cut into messages
// once, by midiwire::StreamFramer, into the input queue they share with the other links; what
// the card sends waits whole in an output queue that pushout() hands on as bytes.
//
// Like a MIDI OUT socket, the link takes every message the card sends at any time: what the
// peer does not take waits in the queue up to its bound, and then what gives way is chosen so
// that the synthesiser's state stays right (outqueue.h); the first drop is reported once.
#pragma once

#include <cstddef>
#include <string>

#include "midi/midiwire.h"
#include "platform/links/inlink.h"
#include "platform/links/outqueue.h"

namespace platform {

class ByteLink : public InLink {
 public:
  explicit ByteLink(std::string name) : InLink(std::move(name)), out_([] { return nowus(); }) {}

  bool send(const uint8_t* p, size_t n) override {
    if (out_.tight(n) && !outwait_) pushout();
    if (!out_.put(p, n)) dropped();
    outpending_ = out_.size() > 0 && !outwait_;
    return true;
  }

 protected:
  // Bytes read from the peer, arrived at `at`: the messages they end join the input queue.
  void received(const uint8_t* p, size_t n, int64_t at) {
    InQueue& q = inqueue();
    framer_.feed(p, n, [&](const uint8_t* m, size_t k) { q.push(m, k, at); });
  }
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

  midiwire::StreamFramer framer_;
  OutQueue out_;
  bool outwait_ = false;
  bool droppedonce_ = false;
};

}  // namespace platform
