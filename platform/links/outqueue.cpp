#include "platform/links/outqueue.h"

#include <algorithm>

namespace platform {
namespace {

constexpr uint8_t kNoteOff = 0x80, kNoteOn = 0x90, kPolyPressure = 0xA0, kControl = 0xB0,
                  kProgram = 0xC0, kPressure = 0xD0;
constexpr uint8_t kSustain = 64, kAllSoundOff = 120, kAllNotesOff = 123;
constexpr uint8_t kPedalDown = 64;  // sustain values from here hold the pedal down
// Where each kind of value falls among a channel's 259.
constexpr int kPressureAt = 128, kChannelPressureAt = 256, kBendAt = 257, kProgramAt = 258;
constexpr int kValuesPerChannel = 259;

// Controllers whose meaning hangs on those sent before them (the parameter numbers, the data
// entered for them, the channel modes): a later value is no replacement.
bool ordered(uint8_t cc) { return cc == 6 || cc == 38 || (cc >= 96 && cc <= 101) || cc >= 120; }

int keyat(int ch, uint8_t key) { return ch * 128 + key; }

}  // namespace

bool OutQueue::take(const uint8_t* p, size_t n) {
  if (n == 0) return true;
  const uint8_t st = p[0];
  // System messages, real-time bytes and what is no message at all go as they came, whole.
  if (!midiwire::ischannel(st)) {
    if (!room(n)) return false;
    append(Kind::plain, st, 0, p, n);
    return true;
  }
  const size_t len = n;
  auto add = [&](Kind kind, uint8_t key) { append(kind, st, key, p, len); };
  // A channel message cut short goes as it came, like any that may give way.
  const bool whole = n == size_t(1 + midiwire::datalength(st));

  int ch = st & 0x0F, value = -1;
  uint8_t type = st & 0xF0, d1 = n > 1 ? p[1] : 0, d2 = n > 2 ? p[2] : 0;
  if (whole) {
    switch (type) {
      case kNoteOn:
      case kNoteOff: {
        int k = keyat(ch, d1);
        if (type == kNoteOn && d2 > 0) {
          uint16_t& c = sounding_[size_t(k)];
          size_t more = c < kStack ? kOffRoom : 0;
          if (!room(len + more)) {
            swallow_[size_t(k)]++;
            return false;
          }
          add(Kind::on, d1);
          if (c < UINT16_MAX) {
            c++;
            chsounding_[size_t(ch)]++;
          }
          reserve_ += more;
          if (ons_++ == 0) oldeston_ = msgs_.back().at;
          return true;
        }
        if (swallow_[size_t(k)] > 0) {
          swallow_[size_t(k)]--;  // its note on was dropped
          return true;
        }
        uint16_t& c = sounding_[size_t(k)];
        if (c > 0) {
          // Room is set aside for the first few of a key only: beyond them a note on played
          // again over itself retriggers it, as far as the room goes.
          bool reserved = c <= kStack;
          c--;
          chsounding_[size_t(ch)]--;
          if (reserved)
            reserve_ -= kOffRoom;
          else if (!room(len))
            return false;
          add(Kind::off, d1);
          return true;
        }
        break;
      }
      case kControl:
        if (d1 == 6 || d1 == 38 || (d1 >= 96 && d1 <= 101)) return parameter(p);
        if (d1 == kAllSoundOff || d1 == kAllNotesOff) {
          // After it the channel's notes are over, those dropped too: a note off that follows
          // is for a note played after it.
          std::fill_n(swallow_.begin() + ch * 128, 128, 0);
          if (chsounding_[size_t(ch)] == 0) break;
          for (int i = 0; i < 128; i++) {
            reserve_ -= setaside(sounding_[size_t(ch * 128 + i)]);
            sounding_[size_t(ch * 128 + i)] = 0;
          }
          chsounding_[size_t(ch)] = 0;
          add(Kind::silence, 0);
          return true;
        }
        if (d1 == kSustain && d2 < kPedalDown && pedal_[size_t(ch)]) {
          pedal_[size_t(ch)] = false;
          reserve_ -= kOffRoom;
          add(Kind::pedalup, 0);
          latest_[size_t(ch * kValuesPerChannel + d1)] = seq_;
          return true;
        }
        if (!ordered(d1)) value = d1;
        break;
      case kPolyPressure:
        value = kPressureAt + d1;
        break;
      case kPressure:
        value = kChannelPressureAt;
        break;
      case kProgram:
        value = kProgramAt;
        break;
      default:  // pitch bend
        value = kBendAt;
        break;
    }
  }
  if (value < 0) {
    if (!room(len)) return false;
    add(Kind::plain, 0);
    return true;
  }

  size_t v = size_t(ch * kValuesPerChannel + value);
  bool down = type == kControl && d1 == kSustain && d2 >= kPedalDown && !pedal_[size_t(ch)];
  size_t extra = down ? kOffRoom : 0;  // for the release to come
  bool ok = true;
  if (room(len + extra)) {
    add(Kind::value, 0);
    latest_[v] = seq_;
  } else {
    // In the place of the last one of its kind, if that has not gone yet.
    Msg* m = find(latest_[v]);
    if (!m || m->kind != Kind::value || m->pos < head_ || !fits(extra)) return false;
    std::copy(p + 1, p + n, buf_.begin() + long(m->pos - base_) + 1);
    ok = false;
  }
  if (down) {
    pedal_[size_t(ch)] = true;
    reserve_ += kOffRoom;
  }
  return ok;
}

bool OutQueue::parameter(const uint8_t* p) {
  const uint8_t st = p[0], cc = p[1], v = p[2];
  const int ch = st & 0x0F;
  Selection& want = want_[size_t(ch)];
  Selection& queued = queued_[size_t(ch)];
  auto select = [](Selection& s, uint8_t number, uint8_t value) {
    s.nrpn = number == 99 || number == 98;
    if (number == 101 || number == 99) s.msb = value;
    else s.lsb = value;
  };
  if (cc >= 98) {
    // A number: what the stream selects from now on; at the peer only once it is queued.
    select(want, cc, v);
    if (!room(3)) return false;
    append(Kind::plain, st, 0, p, 3);
    select(queued, cc, v);
    return true;
  }
  // Data for the parameter the stream selects: behind its numbers, given again where they
  // gave way.
  const bool again = !(queued == want);
  const size_t extra = again ? 6 : 0;
  const uint32_t key = uint32_t(ch) << 17 | uint32_t(want.nrpn) << 16 | uint32_t(want.msb) << 9 |
                       uint32_t(want.lsb) << 2 | (cc == 6 ? 0u : cc == 38 ? 1u : 2u + (cc & 1u));
  if (room(3 + extra)) {
    if (again) {
      const uint8_t numbers[6] = {st, uint8_t(want.nrpn ? 99 : 101), want.msb,
                                  st, uint8_t(want.nrpn ? 98 : 100), want.lsb};
      append(Kind::plain, st, 0, numbers, 3);
      append(Kind::plain, st, 0, numbers + 3, 3);
      queued = want;
    }
    append(Kind::plain, st, 0, p, 3);
    latestdata_[key] = seq_;
    return true;
  }
  // No room: an entered value takes the place of the last one queued for its parameter, if
  // that has not gone yet; a step up or down (CC 96, 97) has no place to take.
  if (cc == 6 || cc == 38) {
    auto it = latestdata_.find(key);
    Msg* m = it == latestdata_.end() ? nullptr : find(it->second);
    if (m && m->pos >= head_ && m->len == 3) buf_[size_t(m->pos - base_) + 2] = v;
  }
  return false;
}

void OutQueue::append(Kind kind, uint8_t status, uint8_t key, const uint8_t* p, size_t n) {
  Msg m{++seq_, base_ + buf_.size(), uint32_t(n), kind == Kind::on ? clock_() : 0,
        status, key, kind, false};
  buf_.insert(buf_.end(), p, p + n);
  msgs_.push_back(m);
  if (n > kMax) long_ = n;
}

OutQueue::Msg* OutQueue::find(uint64_t seq) {
  if (seq == kNoSeq) return nullptr;
  auto it = std::lower_bound(msgs_.begin(), msgs_.end(), seq,
                             [](const Msg& m, uint64_t s) { return m.seq < s; });
  return it != msgs_.end() && it->seq == seq ? &*it : nullptr;
}

bool OutQueue::expire() {
  if (ons_ == 0) return true;
  int64_t now = clock_();
  if (now - oldeston_ <= kStaleus) return true;
  // Each note on dropped claims the first note off of its key queued after it; one that finds
  // none has its note off dropped when it comes. An All Notes Off ends the claims before it.
  std::array<uint16_t, kKeys> claims{};
  bool removed = false, fresh = false;
  for (Msg& m : msgs_) {
    if (m.pos < head_) continue;  // on its way
    int ch = m.status & 0x0F;
    if (m.kind == Kind::on) {
      if (now - m.at > kStaleus) {
        m.dead = true;
        claims[size_t(keyat(ch, m.key))]++;
        ons_--;
        removed = true;
      } else if (!fresh) {
        fresh = true;
        oldeston_ = m.at;
      }
    } else if (m.kind == Kind::off) {
      uint16_t& c = claims[size_t(keyat(ch, m.key))];
      if (c > 0) {
        c--;
        m.dead = true;
      }
    } else if (m.kind == Kind::silence) {
      std::fill_n(claims.begin() + ch * 128, 128, 0);
    }
  }
  // What is left can only be on its way, or newer.
  if (!fresh) oldeston_ = now;
  for (size_t k = 0; k < claims.size(); k++) {
    claims[k] = std::min(claims[k], sounding_[k]);  // those beyond the count it keeps
    if (claims[k] == 0) continue;
    reserve_ -= setaside(sounding_[k]);
    sounding_[k] = uint16_t(sounding_[k] - claims[k]);
    reserve_ += setaside(sounding_[k]);
    chsounding_[k / 128] -= claims[k];
    swallow_[k] += claims[k];
  }
  if (removed) compact();
  return !removed;
}

void OutQueue::compact() {
  std::vector<uint8_t> nb;
  nb.reserve(size());
  std::deque<Msg> kept;
  for (Msg m : msgs_) {
    if (m.dead) continue;
    const uint8_t* p = buf_.data() + (m.pos - base_);
    if (m.pos < head_) {
      const uint8_t* from = buf_.data() + (head_ - base_);
      nb.insert(nb.end(), from, p + m.len);
    } else {
      m.pos = head_ + nb.size();
      nb.insert(nb.end(), p, p + m.len);
    }
    kept.push_back(m);
  }
  buf_.swap(nb);
  base_ = head_;
  msgs_.swap(kept);
}

void OutQueue::sent(size_t n) {
  head_ += n;
  while (!msgs_.empty() && msgs_.front().pos + msgs_.front().len <= head_) {
    if (msgs_.front().kind == Kind::on) ons_--;
    msgs_.pop_front();
  }
  size_t done = size_t(head_ - base_);
  if (done == buf_.size()) {
    buf_.clear();
    base_ = head_;
    long_ = 0;
  } else if (done >= kMax) {
    buf_.erase(buf_.begin(), buf_.begin() + long(done));
    base_ = head_;
  }
}

void OutQueue::clear() {
  head_ = base_ + buf_.size();
  sent(0);
  msgs_.clear();
  long_ = 0;
  reserve_ = 0;
  // The peer is gone, and with it what it had selected.
  queued_.fill(Selection{});
  latestdata_.clear();
  sounding_.fill(0);
  swallow_.fill(0);
  chsounding_.fill(0);
  pedal_.fill(false);
  ons_ = 0;
}

}  // namespace platform
