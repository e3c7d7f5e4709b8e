// The buffering common to the links: received bytes wait in a queue the card drains, output
// waits in a queue that flush() hands on. Subclasses say how to gather and how to hand on.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/links/midilink.h"

namespace platform {

class ByteLink : public MidiLink {
 public:
  explicit ByteLink(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }

  uint8_t read() override {
    if (inpos_ >= in_.size()) return 0;
    uint8_t b = in_[inpos_++];
    if (inpos_ == in_.size()) {
      in_.clear();
      inpos_ = 0;
      looked_ = false;
      inready_ = false;
    }
    return b;
  }
  bool write(uint8_t byte) override {
    if (!canwrite()) return false;
    out_.push_back(byte);
    outpending_ = true;
    if (out_.size() >= kOutMax) {
      outfull_ = true;
      pushout();
    }
    return true;
  }
  void onwake(short) override { refill(); }

 protected:
  static constexpr size_t kInMax = 65536;  // beyond this, input waits at the peer
  static constexpr size_t kOutMax = 4096;

  bool look() override {
    // Look once without blocking after the queue runs dry: a stream keeps flowing without a
    // round through the pacer, while an idle card's status reads stay free of system calls.
    if (looked_) return false;
    looked_ = true;
    refill();
    return inready_;
  }
  bool makeroom() override {
    pushout();
    return !outfull_;
  }
  // Appends what has arrived to inqueue(), without blocking.
  virtual void gather() = 0;
  void refill() {
    gather();
    inready_ = inpos_ < in_.size();
  }
  // After the subclass took bytes off the front of outqueue().
  void outtaken() {
    outpending_ = !out_.empty();
    outfull_ = out_.size() >= kOutMax;
  }
  bool inroom() const { return in_.size() - inpos_ < kInMax; }
  std::vector<uint8_t>& inqueue() { return in_; }
  std::vector<uint8_t>& outqueue() { return out_; }

 private:
  std::string name_;
  std::vector<uint8_t> in_, out_;
  size_t inpos_ = 0;
  bool looked_ = false;
};

}  // namespace platform
