// Received MIDI on its way from the ALSA client's input thread or the JACK client's process callback to
// the program's: the callback only appends the whole message with the time it came to a locked
// queue of bounded size (messages that do not fit are dropped; one longer than the bound goes when nothing else waits) and signals an
// eventfd; the pacer's poll() sees the eventfd and the bytes move over on the program's own
// thread, which is the only one that touches the rest of the machine. Other threads that have
// news for the link (the JACK watch) wake it through the same eventfd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
  // From any thread: one whole message that arrived at `at` (monotonic microseconds), or
  // nothing of it when it does not fit.
  void put(const uint8_t* p, size_t n, int64_t at);
  // On the program's thread: clears the eventfd and hands the messages in order to
  // take(bytes, count, at), for as long as it takes them (returns true). True when a message
  // was dropped since the last call; poked, whether the eventfd had been signalled (by the input's
  // thread or by another that wakes the link through it).
  template <class Take>
  bool drain(Take take, bool& poked) {
    poked = clear();
    std::lock_guard<std::mutex> lock(mu_);
    size_t at = 0;
    while (at < waiting_.size()) {
      uint32_t n;
      int64_t t;
      std::memcpy(&n, waiting_.data() + at, sizeof n);
      std::memcpy(&t, waiting_.data() + at + sizeof n, sizeof t);
      if (!take(waiting_.data() + at + kHead, size_t(n), t)) break;
      at += kHead + n;
      bytes_ -= n;
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + long(at));
    return std::exchange(overflow_, false);
  }
  // Clears the eventfd without taking anything; true when it had been signalled.
  bool clear();

 private:
  int efd_;
  static constexpr size_t kHead = sizeof(uint32_t) + sizeof(int64_t);  // length, time
  std::mutex mu_;  // guards waiting_, bytes_ and overflow_
  std::vector<uint8_t> waiting_;  // messages, each after its length and time
  size_t bytes_ = 0;              // of the messages' own
  bool overflow_ = false;
};

}  // namespace platform
