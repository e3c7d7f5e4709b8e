// Received messages on their way to the card, whole and in order, each with the time it
// arrived where its source gives one. The queue is bounded in bytes: while it is full the link
// reads nothing more, so a faster peer waits in its own writes instead of growing it; a single
// message longer than the bound (a long exclusive) is taken when the queue is empty. Its
// storage is kept from message to message, so a steady stream allocates nothing. Plain logic.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {

// One whole MIDI message as it crosses the link seam: the status and its data bytes, an
// exclusive from F0 to F7.
struct MidiMessage {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  int64_t at = -1;  // monotonic microseconds when it arrived, -1 where the source gives none
};

class InQueue {
 public:
  static constexpr size_t kMax = 65536;  // bytes of messages waiting

  InQueue() { buf_.reserve(kMax + kHead); }

  bool empty() const { return head_ == tail_; }
  // No more should be taken in until the card has read some.
  bool full() const { return bytes_ >= kMax; }
  // Room for a message of n bytes: the bound, or an empty queue for a longer one.
  bool room(size_t n) const { return empty() || bytes_ + n <= kMax; }
  // The bytes that fit before the queue is full.
  size_t space() const { return bytes_ < kMax ? kMax - bytes_ : 0; }
  size_t messages() const { return count_; }

  void push(const uint8_t* p, size_t n, int64_t at = -1) {
    const size_t need = kHead + n;
    if (buf_.size() < tail_ + need) {
      // The messages taken make room at the front once they are at least half the storage;
      // until then the storage grows, so that what waits is moved only now and then.
      const size_t live = tail_ - head_;
      if (head_ > 0 && head_ >= live) {
        std::memmove(buf_.data(), buf_.data() + head_, live);
        tail_ = live;
        head_ = 0;
      }
      if (buf_.size() < tail_ + need) buf_.resize(std::max(2 * buf_.size(), tail_ + need));
    }
    const uint32_t len = uint32_t(n);
    std::memcpy(buf_.data() + tail_, &len, sizeof len);
    std::memcpy(buf_.data() + tail_ + sizeof len, &at, sizeof at);
    if (n) std::memcpy(buf_.data() + tail_ + kHead, p, n);
    tail_ += need;
    bytes_ += n;
    count_++;
  }
  // The first message; only when there is one. Valid until pop or push.
  MidiMessage front() const {
    MidiMessage m;
    std::memcpy(&m.length, buf_.data() + head_, sizeof m.length);
    std::memcpy(&m.at, buf_.data() + head_ + sizeof m.length, sizeof m.at);
    m.bytes = buf_.data() + head_ + kHead;
    return m;
  }
  void pop() {
    uint32_t len;
    std::memcpy(&len, buf_.data() + head_, sizeof len);
    head_ += kHead + len;
    bytes_ -= len;
    count_--;
    if (head_ == tail_) head_ = tail_ = 0;
  }
  void clear() { head_ = tail_ = bytes_ = count_ = 0; }

 private:
  static constexpr size_t kHead = sizeof(uint32_t) + sizeof(int64_t);  // length, time
  std::vector<uint8_t> buf_;
  size_t head_ = 0, tail_ = 0;  // the messages waiting lie between
  size_t bytes_ = 0, count_ = 0;
};

}  // namespace platform
