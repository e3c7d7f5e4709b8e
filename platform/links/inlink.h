// The input side common to the links: received messages wait whole in a bounded queue
// (inqueue.h) that the card drains; while it is full the link reads nothing more, so a faster
// peer waits in its own writes instead of growing the queue.
#pragma once

#include <string>

#include "platform/links/midilink.h"

namespace platform {

class InLink : public MidiLink {
 public:
  explicit InLink(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }

  void next() override {
    if (!in_.empty()) in_.pop();
    if (in_.empty()) {
      looked_ = false;
      inready_ = false;
    }
    front();
  }
  void onwake(short) override { refill(); }

 protected:
  bool look() override {
    // Look once without blocking after the queue runs dry: a stream keeps flowing without a
    // round through the pacer, while an idle card's status reads stay free of system calls.
    if (looked_) return false;
    looked_ = true;
    refill();
    return inready_;
  }
  // Appends what has arrived to the queue (inqueue()), without blocking.
  virtual void gather() = 0;
  void refill() {
    gather();
    inready_ = !in_.empty();
    front();  // a message gathered may have moved the queue's storage
  }
  InQueue& inqueue() { return in_; }
  // Messages were put in the queue outside gather: they wait to be read.
  void queued() {
    inready_ = !in_.empty();
    front();
  }
  const InQueue& inqueue() const { return in_; }

 private:
  void front() { setfront(in_.empty() ? MidiMessage{} : in_.front()); }

  std::string name_;
  InQueue in_;
  bool looked_ = false;
};

}  // namespace platform
