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

bool OutQueue::feed(uint8_t b) {
  using midiwire::Role;
  switch (wire_.feed(b)) {
    case Role::realtime:
      // Inside a system message it goes with it, as the card sent it.
      if (open_ != kNoSeq && !dropping_) return takesystem(b);
      if (!room(1)) return false;
      append(Kind::realtime, b, 0, &b, 1, false);
      return true;
    case Role::start: {
      // A channel message cut short goes as it came.
      bool ok = curn_ == 0 || take(false);
      open_ = kNoSeq;
      dropping_ = false;
      if (midiwire::ischannel(b)) {
        cur_[0] = b;
        curn_ = 1;
        currunning_ = false;
        return ok;
      }
      openforce_ = lastq_;
      if (!room(1)) {
        dropping_ = true;
        return false;
      }
      append(Kind::system, b, 0, &b, 1, false);
      if (!wire_.complete()) open_ = seq_;
      return ok;
    }
    case Role::running:
      cur_[0] = wire_.status();
      cur_[1] = b;
      curn_ = 2;
      currunning_ = true;
      return !wire_.complete() || take(true);
    case Role::data: {
      if (curn_ > 0) {
        cur_[curn_++] = b;
        return !wire_.complete() || take(true);
      }
      if (open_ == kNoSeq || dropping_) return true;  // the rest of a message dropped
      bool ok = takesystem(b);
      if (wire_.complete()) open_ = kNoSeq;
      return ok;
    }
    case Role::stray:
      // A data byte of no message goes out as one of its own.
      if (!room(1)) return false;
      append(Kind::plain, 0, 0, &b, 1, false);
      return true;
  }
  return true;
}

bool OutQueue::takesystem(uint8_t b) {
  if (!room(1)) {
    // Dropped whole, with what of it is queued, unless some of it went out.
    const Msg* m = msgs_.empty() ? nullptr : &msgs_.back();
    if (m && m->seq == open_ && m->kind == Kind::system && m->pos >= head_) {
      buf_.resize(size_t(m->pos - base_));
      msgs_.pop_back();
      lastq_ = openforce_;
    }
    dropping_ = true;
    return false;
  }
  if (msgs_.empty() || msgs_.back().seq != open_) {
    // Its start went out already.
    append(Kind::more, 0, 0, &b, 1, false);
    open_ = seq_;
  } else {
    buf_.push_back(b);
    msgs_.back().len++;
  }
  return true;
}

bool OutQueue::take(bool whole) {
  size_t n = curn_;
  curn_ = 0;
  uint8_t st = cur_[0];
  // Without its status byte only while the peer is in that status; after a drop it may not be.
  bool running = currunning_ && lastq_ == st;
  const uint8_t* p = cur_ + (running ? 1 : 0);
  size_t len = running ? n - 1 : n;
  auto add = [&](Kind kind, uint8_t key) { append(kind, st, key, p, len, running); };

  int ch = st & 0x0F, value = -1;
  uint8_t type = st & 0xF0, d1 = cur_[1], d2 = n > 2 ? cur_[2] : 0;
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
    // In the place of the last one of its kind, if that has not gone yet. Its status is the
    // same, so the running status around it holds.
    Msg* m = find(latest_[v]);
    if (!m || m->kind != Kind::value || m->pos < head_ || !fits(extra)) return false;
    std::copy(cur_ + 1, cur_ + n, buf_.begin() + long(m->pos - base_) + (m->running ? 0 : 1));
    ok = false;
  }
  if (down) {
    pedal_[size_t(ch)] = true;
    reserve_ += kOffRoom;
  }
  return ok;
}

void OutQueue::append(Kind kind, uint8_t status, uint8_t key, const uint8_t* p, size_t n,
                      bool running) {
  Msg m{++seq_, base_ + buf_.size(), uint32_t(n), kind == Kind::on ? clock_() : 0,
        status, key, kind, running, false};
  buf_.insert(buf_.end(), p, p + n);
  lastq_ = after(lastq_, m);
  msgs_.push_back(m);
}

OutQueue::Msg* OutQueue::find(uint64_t seq) {
  if (seq == kNoSeq) return nullptr;
  auto it = std::lower_bound(msgs_.begin(), msgs_.end(), seq,
                             [](const Msg& m, uint64_t s) { return m.seq < s; });
  return it != msgs_.end() && it->seq == seq ? &*it : nullptr;
}

uint8_t OutQueue::after(uint8_t force, const Msg& m) {
  if (m.kind == Kind::realtime || m.kind == Kind::more || m.status == 0) return force;
  return midiwire::ischannel(m.status) ? m.status : 0;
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
  uint8_t force = frontforce_;
  for (Msg m : msgs_) {
    if (m.dead) continue;
    const uint8_t* p = buf_.data() + (m.pos - base_);
    if (m.pos < head_) {
      const uint8_t* from = buf_.data() + (head_ - base_);
      nb.insert(nb.end(), from, p + m.len);
    } else {
      size_t len = m.len;
      m.pos = head_ + nb.size();
      // The message before it went: its status goes out again.
      if (m.running && force != m.status) {
        nb.push_back(m.status);
        m.running = false;
        m.len++;
      }
      nb.insert(nb.end(), p, p + len);
    }
    if (m.seq == open_) openforce_ = force;
    force = after(force, m);
    kept.push_back(m);
  }
  buf_.swap(nb);
  base_ = head_;
  msgs_.swap(kept);
  lastq_ = force;
}

void OutQueue::sent(size_t n) {
  head_ += n;
  while (!msgs_.empty() && msgs_.front().pos + msgs_.front().len <= head_) {
    frontforce_ = after(frontforce_, msgs_.front());
    if (msgs_.front().kind == Kind::on) ons_--;
    msgs_.pop_front();
  }
  size_t done = size_t(head_ - base_);
  if (done == buf_.size()) {
    buf_.clear();
    base_ = head_;
  } else if (done >= kMax) {
    buf_.erase(buf_.begin(), buf_.begin() + long(done));
    base_ = head_;
  }
}

void OutQueue::clear() {
  head_ = base_ + buf_.size();
  sent(0);
  msgs_.clear();
  frontforce_ = lastq_ = 0;
  // The rest of a message whose start went nowhere is no message.
  if (open_ != kNoSeq) dropping_ = true;
  reserve_ = 0;
  sounding_.fill(0);
  swallow_.fill(0);
  chsounding_.fill(0);
  pedal_.fill(false);
  ons_ = 0;
}

}  // namespace platform
