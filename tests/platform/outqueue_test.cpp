// The byte links' output queue as plain logic, under a peer that stalls and resumes: what
// gives way once it is full, and what the peer reads. The card's bytes reach it as the card
// frames them.
#include "platform/links/outqueue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "midi/midiwire.h"

namespace {

using platform::OutQueue;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFiller = 0xFE;  // active sensing: fills the queue, left out of what is compared
constexpr size_t kAll = size_t(-1);

Bytes fill(size_t n) { return Bytes(n, kFiller); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The card sends `in` at `ms`; then the peer, about to take again, takes up to `take` bytes.
struct Step {
  int64_t ms;
  Bytes in;
  size_t take;
};

struct Peer {
  int64_t now = 0;
  OutQueue q{[this] { return now; }};
  Bytes got;
  int drops = 0;
  midiwire::StreamFramer card;  // frames the card's bytes, as the card does
  void run(const Step& s) {
    now = s.ms * 1000;
    for (uint8_t b : s.in) {
      card.feed(b, [&](const uint8_t* p, size_t n) { drops += !q.put(p, n); });
      if (q.size() > OutQueue::kMax) {
        ASSERT_EQ(q.messages(), 1u) << "only a long exclusive, alone";
      }
    }
    if (s.take == 0) return;
    q.expire();
    size_t n = std::min(s.take, q.size());
    got.insert(got.end(), q.data(), q.data() + n);
    q.sent(n);
  }
  Bytes heard() const {
    Bytes b;
    for (uint8_t x : got)
      if (x != kFiller) b.push_back(x);
    return b;
  }
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  Bytes heard;  // what the peer read, the filler left out
};

// Leaves the queue exactly full with n bytes for the notes in it (3 each for their note offs).
Bytes full(size_t queued, size_t reserved) { return fill(OutQueue::kMax - queued - reserved); }

TEST(OutQueue, WhatGivesWayKeepsTheSynthesiserRight) {
  const Case cases[] = {
      {"a peer that keeps up reads the stream as it was sent, each message with its status",
       {{0, {0x90, 0x3C, 0x40, 0x3C, 0x00, 0xB0, 0x07, 0x64, 0xC0, 0x05, 0xF8, 0xE0, 0x00, 0x40}, kAll}},
       {0x90, 0x3C, 0x40, 0x90, 0x3C, 0x00, 0xB0, 0x07, 0x64, 0xC0, 0x05, 0xF8, 0xE0, 0x00, 0x40}},
      {"a message cut short and a stray data byte go as they came",
       {{0, {0x90, 0x3C, 0xB0, 0x07, 0x64, 0xF0, 0x01, 0xF7, 0x22}, kAll}},
       {0x90, 0x3C, 0xB0, 0x07, 0x64, 0xF0, 0x01, 0xF7, 0x22}},
      {"a clock byte inside a channel message goes before it",
       {{0, {0x90, 0x3C, 0xF8, 0x40}, kAll}},
       {0xF8, 0x90, 0x3C, 0x40}},
      {"a note on that does not fit is dropped, and the next note off of its key with it, even "
       "while an earlier one of that key sounds",
       {{0, Bytes{0x90, 0x3C, 0x40} + full(3, 3) + Bytes{0x90, 0x3C, 0x50, 0x80, 0x3C, 0x40}, 0},
        {10, {0x80, 0x3C, 0x41}, kAll}},
       {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x41}},
      {"a note off of a note that went out gets in however full the queue",
       {{0, {0x91, 0x40, 0x40}, kAll},
        {10, fill(70000) + Bytes{0x81, 0x40, 0x00, 0x91, 0x41, 0x00}, kAll}},
       {0x91, 0x40, 0x40, 0x81, 0x40, 0x00}},
      {"a note on of velocity 0 is a note off, kept as one",
       {{0, {0x92, 0x30, 0x40}, kAll}, {10, fill(70000) + Bytes{0x92, 0x30, 0x00}, kAll}},
       {0x92, 0x30, 0x40, 0x92, 0x30, 0x00}},
      {"the pedal released after it went down gets in; a release of none may not",
       {{0, {0xB0, 0x40, 0x7F}, kAll},
        {10, fill(70000) + Bytes{0xB0, 0x40, 0x00, 0xB1, 0x40, 0x00}, kAll}},
       {0xB0, 0x40, 0x7F, 0xB0, 0x40, 0x00}},
      {"All Notes Off and All Sound Off get in over notes sounding, not over silent channels",
       {{0, {0x93, 0x3C, 0x40, 0x94, 0x3C, 0x40}, kAll},
        {10, fill(70000) + Bytes{0xB3, 0x7B, 0x00, 0xB4, 0x78, 0x00, 0xB5, 0x7B, 0x00}, kAll}},
       {0x93, 0x3C, 0x40, 0x94, 0x3C, 0x40, 0xB3, 0x7B, 0x00, 0xB4, 0x78, 0x00}},
      {"after All Notes Off, a note off for a note played before it may give way",
       {{0, {0x93, 0x3C, 0x40}, kAll},
        {10, Bytes{0xB3, 0x7B, 0x00} + fill(70000) + Bytes{0x83, 0x3C, 0x00}, kAll}},
       {0x93, 0x3C, 0x40, 0xB3, 0x7B, 0x00}},
      {"a value that does not fit takes the place of the last of its kind not yet gone",
       {{0, Bytes{0xB0, 0x07, 0x10, 0xB0, 0x0A, 0x20, 0xC1, 0x05, 0xA2, 0x3C, 0x10, 0xE3, 0x00, 0x30} +
                full(14, 0) +
                Bytes{0xB0, 0x07, 0x11, 0x07, 0x12, 0xB0, 0x0B, 0x30, 0xC1, 0x06, 0xA2, 0x3C, 0x11,
                      0xA2, 0x3D, 0x11, 0xE3, 0x7F, 0x7F},
         kAll}},
       {0xB0, 0x07, 0x12, 0xB0, 0x0A, 0x20, 0xC1, 0x06, 0xA2, 0x3C, 0x11, 0xE3, 0x7F, 0x7F}},
      {"a value that went out already is not replaced; a parameter's data is, by a later value of "
       "the same parameter",
       {{0, {0xB0, 0x07, 0x10}, 1},
        {1, Bytes{0xB0, 0x06, 0x02} + full(5, 0) + Bytes{0xB0, 0x07, 0x11, 0xB0, 0x06, 0x40}, kAll}},
       {0xB0, 0x07, 0x10, 0xB0, 0x06, 0x40}},
      {"a parameter's data whose numbers gave way goes out behind them, given again",
       {{0, Bytes{0xB0, 0x07, 0x10} + full(3, 0) + Bytes{0xB1, 0x65, 0x00, 0xB1, 0x64, 0x00}, 0},
        {1, {}, kAll},
        {2, {0xB1, 0x06, 0x0C}, kAll}},
       {0xB0, 0x07, 0x10, 0xB1, 0x65, 0x00, 0xB1, 0x64, 0x00, 0xB1, 0x06, 0x0C}},
      {"a note on older than 100 ms when the peer takes again is dropped with its note off",
       {{0, {0x90, 0x3C, 0x40, 0x90, 0x3D, 0x40}, 0},
        {60, {0x3E, 0x40, 0x3D, 0x00}, 0},
        {120, {}, kAll},
        {130, {0x80, 0x3C, 0x00, 0x90, 0x3E, 0x00}, kAll}},
       {0x90, 0x3E, 0x40, 0x90, 0x3E, 0x00}},
      {"repeated notes: the stale one takes the first note off after it, the fresh one the next",
       {{0, {0x90, 0x3C, 0x40}, 0},
        {80, {0x90, 0x3C, 0x41, 0x80, 0x3C, 0x00}, 0},
        {150, {}, kAll},
        {160, {0x80, 0x3C, 0x01}, kAll}},
       {0x90, 0x3C, 0x41, 0x80, 0x3C, 0x01}},
      {"a note on partly taken is on its way, stale or not",
       {{0, {0x90, 0x3C, 0x40}, 1}, {500, {0x80, 0x3C, 0x00}, kAll}},
       {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}},
      {"a stale note on behind All Notes Off: its late note off is sent as a note off of nothing",
       {{0, {0x90, 0x3C, 0x40, 0x90, 0x3D, 0x40}, 0},
        {10, {0xB0, 0x7B, 0x00}, 0},
        {200, {0x80, 0x3C, 0x00}, kAll}},
       {0xB0, 0x7B, 0x00, 0x80, 0x3C, 0x00}},
      {"when room is needed, stale note ons give it before anything new is dropped",
       {{0, Bytes{0x90, 0x3C, 0x40} + full(3, 3), 0},
        {200, {0x90, 0x3D, 0x40, 0x80, 0x3D, 0x00, 0x80, 0x3C, 0x00}, kAll}},
       {0x90, 0x3D, 0x40, 0x80, 0x3D, 0x00}},
      {"a message the card sent under running status keeps its status after a drop",
       {{0, {0x90, 0x3C, 0x40}, kAll},
        {1, Bytes{0xB0, 0x07, 0x10} + full(3, 3) + Bytes{0x90, 0x3E, 0x40, 0x3C, 0x00}, kAll}},
       {0x90, 0x3C, 0x40, 0xB0, 0x07, 0x10, 0x90, 0x3C, 0x00}},
      {"an exclusive that does not fit is dropped whole, with what of it was queued",
       {{0, Bytes{0x90, 0x3C, 0x40} + full(5, 3) + Bytes{0xF0, 0x7E, 0x7F, 0xF7, 0x90, 0x3C, 0x00},
         kAll}},
       {0x90, 0x3C, 0x40, 0x90, 0x3C, 0x00}},
      {"an exclusive longer than the whole queue goes whole when nothing else waits",
       {{0, {0xF0, 0x43, 0x10}, kAll},
        {1, Bytes{0x4C} + Bytes(70000, 0x00) + Bytes{0xF7}, kAll},
        {2, {0x90, 0x3C, 0x40}, kAll}},
       Bytes{0xF0, 0x43, 0x10, 0x4C} + Bytes(70000, 0x00) + Bytes{0xF7, 0x90, 0x3C, 0x40}},
      {"one that comes while other messages wait is dropped whole",
       {{0, Bytes{0x90, 0x3C, 0x40} + Bytes{0xF0} + Bytes(70000, 0x00) + Bytes{0xF7, 0x80, 0x3C, 0x00},
         kAll}},
       {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Peer p;
    for (const Step& s : c.steps) p.run(s);
    EXPECT_EQ(p.heard(), c.heard);
  }
}

// A keyboard whose note ons never end (a drum machine's, say) leaves room in the queue for
// all else: what is set aside for note offs is bounded however many there were.
TEST(OutQueue, NoteOnsThatNeverEndLeaveTheQueueItsRoom) {
  Peer p;
  for (int i = 0; i < 50000; i++) {
    p.run({0, {uint8_t(0x90 | (i % 16)), uint8_t(i / 16 % 128), 0x40}, kAll});
    ASSERT_EQ(p.drops, 0) << i;
  }
  p.run({0, fill(OutQueue::kMax), 0});
  EXPECT_GE(p.q.size(), OutQueue::kMax - 16 * 128 * 2 * 3);
  EXPECT_LT(p.q.size(), OutQueue::kMax);
}

// A note on that carries the millisecond it was sent in its key and velocity.
constexpr int64_t kPeriodMs = 128 * 127;
Bytes timednote(uint8_t ch, int64_t ms) {
  int64_t code = ms % kPeriodMs;
  return {uint8_t(0x90 | ch), uint8_t(code / 127), uint8_t(1 + code % 127)};
}

// Notes as the peer hears them: per channel and key, how many sound; and how long the note
// ons it hears took.
struct Ear {
  std::map<int, int> on;
  int stray = 0;  // a data byte that no status explains, or a message cut short
  int ons = 0, late = 0;
  int64_t worstms = 0;
  uint8_t running = 0;
  Bytes msg;
  int need = 0;

  void hear(const uint8_t* p, size_t n, int64_t nowms) {
    for (size_t i = 0; i < n; i++) {
      uint8_t b = p[i];
      if (midiwire::isrealtime(b)) continue;
      if (midiwire::isstatus(b)) {
        if (need > 0) stray++;
        running = midiwire::ischannel(b) ? b : 0;
        msg = {b};
        need = midiwire::datalength(b);
        continue;
      }
      if (need == 0) {
        if (!running) {
          stray++;
          continue;
        }
        msg = {running};
        need = midiwire::datalength(running);
      }
      msg.push_back(b);
      if (need > 0 && --need == 0) note(nowms);
    }
  }
  void note(int64_t nowms) {
    int type = msg[0] & 0xF0, ch = msg[0] & 0x0F, k = ch * 128 + msg[1];
    if (type == 0x90 && msg[2] > 0) {
      on[k]++;
      ons++;
      int64_t code = msg[1] * 127 + msg[2] - 1;
      int64_t age = ((nowms - code) % kPeriodMs + kPeriodMs) % kPeriodMs;
      worstms = std::max(worstms, age);
      late += age > OutQueue::kStaleus / 1000;
    }
    if ((type == 0x90 && msg[2] == 0) || type == 0x80) on[k] = std::max(0, on[k] - 1);
    if (type == 0xB0 && (msg[1] == 120 || msg[1] == 123))
      for (int i = 0; i < 128; i++) on[ch * 128 + i] = 0;
  }
  int sounding() const {
    int n = 0;
    for (auto& [k, c] : on) n += c;
    return n;
  }
};

// A keyboard at 5,000 note pairs a second, with both kinds of note off, bends and the odd
// All Notes Off between, the peer stalling for 6 s and taking again: the stream stays whole,
// no note is left sounding, and no note on reaches the peer more than 100 ms after it was
// queued.
TEST(OutQueue, AStalledPeerThatResumesHearsNoStaleNoteAndNoneLeftSounding) {
  int64_t now = 0;
  OutQueue q([&] { return now; });
  Ear ear;
  unsigned seed = 1;
  auto rnd = [&] { return (seed = seed * 1103515245 + 12345) >> 16; };
  auto take = [&] {
    q.expire();
    ear.hear(q.data(), q.size(), now / 1000);
    q.sent(q.size());
  };
  auto send = [&](const Bytes& m) {
    q.put(m.data(), m.size());
    ASSERT_LE(q.size(), OutQueue::kMax);
  };
  int heardbefore = 0;
  for (int64_t ms = 0; ms < 9000; ms++) {
    now = ms * 1000;
    // Notes last a few milliseconds, so that pairs overlap and keys repeat.
    std::vector<Bytes> offs;
    for (int i = 0; i < 5; i++) {
      uint8_t ch = uint8_t(rnd() % 16);
      Bytes on = timednote(ch, ms);
      send(on);
      offs.push_back(rnd() % 2 ? Bytes{uint8_t(0x80 | ch), on[1], 0x40} : Bytes{on[0], on[1], 0});
      if (rnd() % 8 == 0) send({uint8_t(0xE0 | ch), uint8_t(rnd() % 128), uint8_t(rnd() % 128)});
      if (rnd() % 500 == 0) send({uint8_t(0xB0 | ch), 123, 0});
    }
    for (auto& off : offs) send(off);
    // The peer takes all it is given, but nothing from 1 s to 7 s.
    if (ms < 1000 || ms >= 7000) take();
    if (ms == 1000) heardbefore = ear.ons;
  }
  take();
  EXPECT_EQ(ear.stray, 0) << "the stream was torn";
  EXPECT_EQ(ear.sounding(), 0) << "notes left sounding";
  EXPECT_GE(heardbefore, 4900);
  EXPECT_GE(ear.ons - heardbefore, 9000) << "the notes after the stall were not all heard";
  EXPECT_EQ(ear.late, 0) << "the worst came " << ear.worstms << " ms late";
}

}  // namespace

namespace {

// What a synthesiser makes of registered and non-registered parameters: the number selected
// by CC 101/100 (RPN) or 99/98 (NRPN), and the value CC 6/38 enters for it.
struct ParamSynth {
  struct Sel {
    bool nrpn = false;
    int msb = 127, lsb = 127;  // 127/127: none selected
  };
  std::array<Sel, 16> sel{};
  std::map<std::tuple<int, bool, int, int, int>, int> values;  // channel, nrpn, msb, lsb, cc
  void hear(const Bytes& b) {
    for (size_t i = 0; i + 2 < b.size(); i++) {
      if ((b[i] & 0xF0) != 0xB0) continue;
      const int ch = b[i] & 0x0F, cc = b[i + 1], v = b[i + 2];
      Sel& s = sel[size_t(ch)];
      if (cc == 101 || cc == 99) s.nrpn = cc == 99, s.msb = v;
      if (cc == 100 || cc == 98) s.nrpn = cc == 98, s.lsb = v;
      if ((cc == 6 || cc == 38) && !(s.msb == 127 && s.lsb == 127))
        values[{ch, s.nrpn, s.msb, s.lsb, cc}] = v;
      i += 2;
    }
  }
};

// A synthesiser that reads slowly under a dense stream of parameter settings: a parameter's
// number and its data go out together or not at all, and each parameter ends at the last value
// set for it, as any controller does.
TEST(OutQueue, AParameterNumberAndItsDataGoTogetherAndTheLatestValueWins) {
  int64_t now = 0;
  OutQueue q([&] { return now; });
  ParamSynth synth;
  std::map<std::tuple<int, bool, int, int, int>, int> want;
  unsigned seed = 7;
  auto rnd = [&] { return (seed = seed * 1103515245 + 12345) >> 16; };
  Bytes heard;
  for (int step = 0; step < 20000; step++) {
    const uint8_t ch = uint8_t(rnd() % 4);
    const bool nrpn = rnd() % 2;
    const int msb = int(rnd() % 3), lsb = int(rnd() % 4), value = int(rnd() % 128);
    const uint8_t st = uint8_t(0xB0 | ch);
    const Bytes m = {st, uint8_t(nrpn ? 99 : 101), uint8_t(msb), st, uint8_t(nrpn ? 98 : 100),
                     uint8_t(lsb), st, 6, uint8_t(value), st, 38, uint8_t(value ^ 0x55)};
    for (size_t i = 0; i < m.size(); i += 3) q.put(m.data() + i, 3);
    want[{ch, nrpn, msb, lsb, 6}] = value;
    want[{ch, nrpn, msb, lsb, 38}] = value ^ 0x55;
    // The synthesiser takes 48 bytes every 4 ms; the stream sends a setting every 0.2 ms.
    now += 200;
    if (step % 20 == 0) {
      size_t n = std::min<size_t>(48, q.size());
      heard.insert(heard.end(), q.data(), q.data() + n);
      q.sent(n);
    }
  }
  heard.insert(heard.end(), q.data(), q.data() + q.size());
  q.sent(q.size());
  synth.hear(heard);
  // Nothing landed on a parameter that was not set, and every one ends where it was set last.
  for (const auto& [key, v] : synth.values) EXPECT_TRUE(want.count(key));
  int wrong = 0;
  for (const auto& [key, v] : want) wrong += synth.values.count(key) == 0 || synth.values[key] != v;
  EXPECT_EQ(wrong, 0) << "of " << want.size() << " parameters";
}

}  // namespace
