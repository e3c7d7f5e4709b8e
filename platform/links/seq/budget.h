// What the JACK client's output ring may be handed, cycle by cycle. A cycle carries what fits
// into its MIDI port buffer, and the ring only makes room as the cycles take from it. So the
// link hands it no more than a cycle takes and holds the rest in order for the cycles that follow, in the byte links'
// output queue (outqueue.h): while the server runs no cycles, what gives way once it is full
// keeps the synthesiser's state right, and note ons that waited too long are not sent late.
// The messages come whole and each with its status byte, and leave it so, one event each. Plain logic: the caller brings the clock, the server's cycle
// count and the port buffer's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/links/outqueue.h"

namespace platform {

class CycleBudget {
 public:
  // What the output ring may hold at most: far below its 64 KB, so that it never fills.
  static constexpr size_t kRtRoom = 8192;
  // What a message costs in a port buffer: an event header, and its bytes when they do not
  // fit into the header; a little more, for safety. The buffer has a header of its own.
  static constexpr size_t kEventCost = 16;
  static constexpr size_t kBufferHeader = 64;

  // clock: monotonic microseconds, for how long a note on waited.
  explicit CycleBudget(std::function<int64_t()> clock) : held_(std::move(clock)) {}

  // What a cycle carries, of a MIDI port buffer of that many bytes (four a frame: 256 bytes
  // at 64 frames).
  static size_t room(size_t buffer);

  enum class Hold { held, toolong, full };
  // A whole message to go out after those held: held (it may go at once with release),
  // dropped as longer than any cycle carries, or full: the queue was, and it or some of what
  // was held gave way.
  Hold hold(const uint8_t* p, size_t n, size_t buffer);
  // Hands send(data, size) the held messages the coming cycle takes, whole and in order, once
  // the note ons that waited too long are gone; false when some were. cycle is the server's
  // count of cycles, which may wrap.
  template <class Send>
  bool release(uint32_t cycle, size_t buffer, Send send) {
    bool fresh = held_.expire();
    for (size_t n; (n = held_.first()) > 0 && fits(n, cycle, buffer);) {
      send(held_.data(), n);
      held_.sent(n);
    }
    return fresh;
  }
  bool empty() const { return held_.size() == 0; }
  size_t held() const { return held_.messages(); }
  // A server that is no more: what is held goes nowhere.
  void clear() { held_.clear(); }
  // A server newly joined, at its cycle count: nothing of its cycles is used yet.
  void restart(uint32_t cycle);

 private:
  // Room for a message of n bytes until the next cycle, which it then takes.
  bool fits(size_t n, uint32_t cycle, size_t buffer);

  // What went to the ring in the cycle last seen and in the one before.
  uint32_t cycle_ = 0;
  size_t sentnow_ = 0, sentbefore_ = 0;
  OutQueue held_;
};

}  // namespace platform
