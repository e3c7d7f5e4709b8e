// Received MIDI on its way from RtMidi's thread to the program's: the callback only appends to
// a locked queue of bounded size (whole messages that do not fit are dropped) and signals an
// eventfd; the pacer's poll() sees the eventfd and the bytes move over on the program's own
// thread, which is the only one that touches the rest of the machine. Other threads that have
// news for the link (the JACK watch) wake it through the same eventfd.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

// Wakes whoever polls efd; safe from any thread, also from a real-time one.
void poke(int efd);

class Handoff {
 public:
  // Received bytes that wait for the program's thread; beyond them, messages are dropped.
  static constexpr size_t kMax = 65536;

  Handoff();
  ~Handoff();
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  // The eventfd, or -1 when none could be made.
  int fd() const { return efd_; }
  // From any thread: one whole message, or nothing of it when it does not fit.
  void put(const uint8_t* p, size_t n);
  // On the program's thread: clears the eventfd and moves up to room bytes to
  // take(bytes, count). True when a message was dropped since the last call.
  template <class Take>
  bool drain(size_t room, Take take) {
    clear();
    std::lock_guard<std::mutex> lock(mu_);
    size_t k = std::min(waiting_.size(), room);
    take(waiting_.data(), k);
    waiting_.erase(waiting_.begin(), waiting_.begin() + long(k));
    return std::exchange(overflow_, false);
  }
  // Clears the eventfd without taking anything.
  void clear();

 private:
  int efd_;
  std::mutex mu_;  // guards waiting_ and overflow_
  std::vector<uint8_t> waiting_;
  bool overflow_ = false;
};

}  // namespace platform
