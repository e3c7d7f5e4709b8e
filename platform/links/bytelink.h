// The buffering common to the links.
//
// Received bytes wait in a ring of fixed size that the card drains; while it is full the link
// reads nothing more, so a faster peer waits in its own writes instead of growing the queue.
// Output waits in a queue that pushout() hands on. Like a MIDI OUT socket, the link takes
// every byte the card sends at any time: what the peer does not take waits in the queue up to
// its bound, and then whole messages are dropped (reported once), so the peer never sees the
// data bytes of a message whose start it missed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "midi/midiwire.h"
#include "platform/links/midilink.h"

namespace platform {

class ByteLink : public MidiLink {
 public:
  explicit ByteLink(std::string name) : name_(std::move(name)), in_(kInMax) {}
  const std::string& name() const override { return name_; }

  uint8_t read() override {
    if (incount_ == 0) return 0;
    uint8_t b = in_[inhead_];
    inhead_ = (inhead_ + 1) & (kInMax - 1);
    if (--incount_ == 0) {
      looked_ = false;
      inready_ = false;
    }
    return b;
  }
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
  void onwake(short) override { refill(); }

 protected:
  static constexpr size_t kInMax = 65536;  // a power of two; beyond it, input waits at the peer
  static constexpr size_t kOutMax = 65536;

  bool look() override {
    // Look once without blocking after the queue runs dry: a stream keeps flowing without a
    // round through the pacer, while an idle card's status reads stay free of system calls.
    if (looked_) return false;
    looked_ = true;
    refill();
    return inready_;
  }
  // Appends what has arrived to the input ring (inspace, inadded), without blocking.
  virtual void gather() = 0;
  void refill() {
    gather();
    inready_ = incount_ > 0;
  }

  size_t inroom() const { return kInMax - incount_; }
  // Where the next received bytes go: n of them fit there in one piece.
  uint8_t* inspace(size_t& n) {
    size_t tail = (inhead_ + incount_) & (kInMax - 1);
    n = std::min(kInMax - incount_, kInMax - tail);
    return in_.data() + tail;
  }
  void inadded(size_t n) { incount_ += n; }
  // Copies n bytes in; no more than inroom().
  void inappend(const uint8_t* p, size_t n) {
    while (n > 0) {
      size_t room;
      uint8_t* at = inspace(room);
      size_t k = std::min(n, room);
      std::memcpy(at, p, k);
      inadded(k);
      p += k;
      n -= k;
    }
  }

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

  std::string name_;
  std::vector<uint8_t> in_;  // the ring
  size_t inhead_ = 0, incount_ = 0;
  bool looked_ = false;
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
