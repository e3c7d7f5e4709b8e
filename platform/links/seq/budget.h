// What RtMidi's JACK output may be handed, cycle by cycle. RtMidi sends all it holds in one
// cycle and drops what does not fit into the cycle's MIDI port buffer, and waits without end
// for room in its own buffer, which only a cycle makes. So the link hands it no more than a
// cycle takes, holds the rest in order, as whole messages, for the cycles that follow, up to a
// bound, and drops what is beyond it. Plain logic: the caller brings the server's cycle count
// and the port buffer's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace platform {

class CycleBudget {
 public:
  // What RtMidi's JACK output may hold: its buffer is 16 KB, four bytes of which go with each
  // message. Half of it, for safety.
  static constexpr size_t kRtRoom = 8192;
  // What a message costs in a port buffer: an event header, and its bytes when they do not
  // fit into the header; a little more, for safety. The buffer has a header of its own.
  static constexpr size_t kEventCost = 16;
  static constexpr size_t kBufferHeader = 64;
  // Messages not taken yet wait up to this many bytes; beyond it, they are dropped.
  static constexpr size_t kHeldMax = 65536;

  // What a cycle carries, of a MIDI port buffer of that many bytes (four a frame: 256 bytes
  // at 64 frames).
  static size_t room(size_t buffer);

  enum class Hold { held, toolong, full };
  // A message to go out after those held: held (it may go at once with release), dropped as
  // longer than any cycle carries, or dropped as beyond the bound.
  Hold hold(const uint8_t* p, size_t n, size_t buffer);
  // Hands send(data, size) the held messages the coming cycle takes, in order. cycle is the
  // server's count of cycles, which may wrap.
  template <class Send>
  void release(uint32_t cycle, size_t buffer, Send send) {
    while (!held_.empty() && fits(held_.front().size(), cycle, buffer)) {
      send(held_.front().data(), held_.front().size());
      heldbytes_ -= held_.front().size();
      held_.pop_front();
    }
  }
  bool empty() const { return held_.empty(); }
  size_t held() const { return held_.size(); }
  // A server that is no more: what is held goes nowhere.
  void clear();
  // A server newly joined, at its cycle count: nothing of its cycles is used yet.
  void restart(uint32_t cycle);

 private:
  // Room for a message of n bytes until the next cycle, which it then takes.
  bool fits(size_t n, uint32_t cycle, size_t buffer);

  // What went to RtMidi in the cycle last seen and in the one before.
  uint32_t cycle_ = 0;
  size_t sentnow_ = 0, sentbefore_ = 0;
  std::deque<std::vector<uint8_t>> held_;
  size_t heldbytes_ = 0;
};

}  // namespace platform
