// What a byte link's output holds while its peer is slow, and what gives way once it is full,
// chosen so that the synthesiser's state stays right:
//   - a note off (or a note on of velocity 0) for a note whose note on was kept always gets in
//     (for a key played again over itself, up to kStack of them), and so does the release of a sustain pedal that was kept down and an All Sound Off or
//     All Notes Off for a channel with notes kept sounding: room is set aside for each of them
//     as the message that needs it is queued;
//   - a note on that is dropped takes its note off with it: the next note off for that
//     channel and key is dropped too;
//   - a controller, pressure, pitch bend or program change that does not fit takes the place
//     of the last one queued of its kind on its channel, when that one has not gone yet;
//   - a registered or non-registered parameter's data (CC 6, 38) goes out behind the numbers
//     that select it (CC 101/100, 99/98), given again where those gave way, or not at all: one
//     that does not fit takes the place of the last value queued for the same parameter;
//   - a note on that waited longer than kStaleus is not sent late: expire drops it, with its
//     note off, when the peer takes again;
//   - a system exclusive that does not fit is dropped whole; one longer than the whole queue
//     is taken when nothing else waits, and a queue's worth may follow it.
// Messages come whole, as the card framed them, each with its status byte, and leave so.
// Plain logic: the link brings the clock and does the writing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

#include "midi/midiwire.h"

namespace platform {

class OutQueue {
 public:
  static constexpr size_t kMax = 65536;       // queued bytes, the room set aside included
  static constexpr int64_t kStaleus = 100000;  // a note on older than this is not sent

  // clock: monotonic microseconds, asked only for the time a note on is queued and expires.
  explicit OutQueue(std::function<int64_t()> clock) : clock_(std::move(clock)) {}

  // Takes one message of the card's stream, as midiwire::StreamFramer gives them; false when
  // it made something be dropped.
  bool put(const uint8_t* p, size_t n) {
    lost_ = false;
    return take(p, n) && !lost_;
  }
  // The peer takes again: note ons that waited too long go, with their note offs. False when
  // some went.
  bool expire();

  // What waits to be written, in one piece.
  const uint8_t* data() const { return buf_.data() + (head_ - base_); }
  size_t size() const { return buf_.size() - size_t(head_ - base_); }
  // How many of them are left of the first message: a peer that takes whole messages takes
  // that many at a time.
  size_t first() const {
    return msgs_.empty() ? 0 : size_t(msgs_.front().pos + msgs_.front().len - head_);
  }
  // Messages with a byte that waits.
  size_t messages() const { return msgs_.size(); }
  // The peer took the first n bytes.
  void sent(size_t n);
  // No room for a message of n bytes (a note off and its room aside included) until the peer
  // takes some.
  bool tight(size_t n) const { return size() + reserve_ + n + kSlack > kMax; }
  // The peer is gone: what is queued goes nowhere and it is known to hold nothing.
  void clear();

 private:
  static constexpr size_t kSlack = 8;   // a message and its own note off
  static constexpr size_t kOffRoom = 3;  // what a note off or pedal release may take
  // Note offs per channel and key that have room set aside, so that a stream of note ons
  // that never end cannot take up the queue.
  static constexpr uint16_t kStack = 2;
  static size_t setaside(uint16_t sounding) { return std::min(sounding, kStack) * kOffRoom; }
  static constexpr uint64_t kNoSeq = 0;
  static constexpr int kKeys = 16 * 128;
  // Kinds of value that may take the place of an earlier one: per channel, 128 controllers,
  // 128 keys' pressure, channel pressure, pitch bend, program.
  static constexpr int kValues = 16 * 259;

  enum class Kind : uint8_t {
    plain,    // may be dropped for want of room
    value,    // may be replaced by a later value of its kind
    on,       // a note on kept: its note off has room set aside
    off,      // the note off of a note on kept
    pedalup,  // the release of a pedal kept down
    silence,  // All Sound Off or All Notes Off over notes kept sounding
  };
  struct Msg {
    uint64_t seq;
    uint64_t pos;  // where its bytes start, counted over all bytes ever queued
    uint32_t len;
    int64_t at;    // when a note on was queued
    uint8_t status;
    uint8_t key;   // a note's key
    Kind kind;
    bool dead;
  };

  bool fits(size_t n) const {
    // A message longer than the whole queue (a long exclusive) is taken when nothing else
    // waits, and a queue's worth may follow it.
    return size() + reserve_ + n <= kMax + long_ || (size() == 0 && n > kMax);
  }
  bool room(size_t n) {
    if (fits(n)) return true;
    lost_ |= !expire();
    return fits(n);
  }
  bool take(const uint8_t* p, size_t n);
  // A parameter's number (CC 99-101) or data (CC 6, 38, 96, 97); false when something gave way.
  bool parameter(const uint8_t* p);
  void append(Kind kind, uint8_t status, uint8_t key, const uint8_t* p, size_t n);
  Msg* find(uint64_t seq);
  // Takes the dead messages out.
  void compact();

  std::function<int64_t()> clock_;
  std::vector<uint8_t> buf_;
  uint64_t base_ = 0, head_ = 0;  // positions of buf_[0] and of the first byte not yet taken
  std::deque<Msg> msgs_;          // every message with a byte not yet taken, in order
  uint64_t seq_ = 0;
  size_t long_ = 0;    // the length of a message longer than kMax that waits, else 0
  bool lost_ = false;  // the message being put made stale note ons go

  // What the peer is sent, as far as notes go.
  size_t reserve_ = 0;
  std::array<uint16_t, kKeys> sounding_{};  // note ons kept, less their note offs
  std::array<uint32_t, kKeys> swallow_{};   // note offs to drop for note ons dropped
  std::array<uint32_t, 16> chsounding_{};
  std::array<bool, 16> pedal_{};
  std::array<uint64_t, kValues> latest_{};  // the last message queued of each kind of value
  // The parameter each channel selects: as the card's stream selects it (want), and as what is
  // queued selects it at the peer (queued). NRPN or RPN, MSB, LSB; 127/127 selects none.
  struct Selection {
    bool nrpn = false;
    uint8_t msb = 127, lsb = 127;
    bool operator==(const Selection&) const = default;
  };
  std::array<Selection, 16> want_{}, queued_{};
  // The last data entry queued for each parameter (channel, kind, number, CC 6 or 38).
  std::unordered_map<uint32_t, uint64_t> latestdata_;
  size_t ons_ = 0;                          // note ons queued
  int64_t oldeston_ = 0;                    // no later than the first of them was queued
};

}  // namespace platform
