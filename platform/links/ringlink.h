// The input side common to the links: received bytes wait in a ring of fixed size that the
// card drains; while it is full the link reads nothing more, so a faster peer waits in its own
// writes instead of growing the queue.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/links/midilink.h"

namespace platform {

class RingLink : public MidiLink {
 public:
  explicit RingLink(std::string name) : name_(std::move(name)), in_(kInMax) {}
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
  void onwake(short) override { refill(); }

 protected:
  static constexpr size_t kInMax = 65536;  // a power of two; beyond it, input waits at the peer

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

 private:
  std::string name_;
  std::vector<uint8_t> in_;  // the ring
  size_t inhead_ = 0, incount_ = 0;
  bool looked_ = false;
};

}  // namespace platform
