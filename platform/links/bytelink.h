// The output side of the links that write a byte stream (tty, FIFO, file), over the input
// ring they share with the sequencer link.
//
// Output waits in a queue that pushout() hands on. Like a MIDI OUT socket, the link takes
// every byte the card sends at any time: what the peer does not take waits in the queue up to
// its bound, and then whole messages are dropped (reported once), so the peer never sees the
// data bytes of a message whose start it missed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "midi/midiwire.h"
#include "platform/links/ringlink.h"

namespace platform {

class ByteLink : public RingLink {
 public:
  explicit ByteLink(std::string name) : RingLink(std::move(name)) {}

  bool write(uint8_t b) override {
    midiwire::Role role = wire_.feed(b);
    if (role == midiwire::Role::realtime) {  // a message of its own, wherever it falls
      if (outroom(1))
        put(b);
      else
        dropped();
      return true;
    }
    // A stray data byte goes out as a message of its own.
    if (role != midiwire::Role::data) begin();
    // After a drop the peer may be missing the status in force: it goes out again.
    bool restate = role == midiwire::Role::running && lastput_ != wire_.status();
    if (dropping_) return true;
    if (!outroom(restate ? 2 : 1)) {
      // The message goes whole, with what of it is queued, unless some of it went out.
      if (msgstart_ != kNone) out_.resize(msgstart_);
      msgstart_ = kNone;
      lastput_ = 0;
      dropping_ = true;
      dropped();
      return true;
    }
    if (restate) put(wire_.status());
    put(b);
    return true;
  }

 protected:
  static constexpr size_t kOutMax = 65536;

  const uint8_t* outdata() const { return out_.data(); }
  size_t outsize() const { return out_.size(); }
  // The peer took the first n queued bytes.
  void outsent(size_t n) {
    out_.erase(out_.begin(), out_.begin() + long(n));
    msgstart_ = msgstart_ != kNone && msgstart_ >= n ? msgstart_ - n : kNone;
    outpending_ = !out_.empty() && !outwait_;
  }
  // The peer is gone: what is queued goes nowhere.
  void outclear() {
    out_.clear();
    msgstart_ = kNone;
    lastput_ = 0;
    outpending_ = false;
  }
  // While the peer takes nothing, pushout waits to be called when it can (the idle card's
  // flush does not try).
  void outwaiting(bool wait) {
    outwait_ = wait;
    outpending_ = !out_.empty() && !outwait_;
  }
  bool outwaiting() const { return outwait_; }

 private:
  static constexpr size_t kNone = size_t(-1);

  bool outroom(size_t n) {
    if (out_.size() + n <= kOutMax) return true;
    if (!outwait_) pushout();
    return out_.size() + n <= kOutMax;
  }
  void put(uint8_t b) {
    out_.push_back(b);
    outpending_ = !outwait_;
    if (midiwire::isstatus(b) && !midiwire::isrealtime(b))
      lastput_ = midiwire::ischannel(b) ? b : 0;
  }
  void begin() {
    msgstart_ = out_.size();
    dropping_ = false;
  }
  void dropped() {
    if (droppedonce_) return;
    droppedonce_ = true;
    report("the output is not being taken; what does not fit is dropped");
  }

  std::vector<uint8_t> out_;
  bool outwait_ = false;
  // The card's stream, and the message being queued: where it starts in out_ (kNone once
  // some of it went out) and whether it is dropped.
  midiwire::Framer wire_;
  size_t msgstart_ = kNone;
  uint8_t lastput_ = 0;    // the one the peer is in, as far as the queue knows; 0 after a drop
  bool dropping_ = false;
  bool droppedonce_ = false;
};

}  // namespace platform
