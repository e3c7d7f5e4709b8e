// The JACK link's cycle budget as plain logic: what the client is handed cycle by cycle, what
// waits, what is dropped.
#include "platform/links/seq/budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "midi/midiwire.h"

namespace {

using platform::CycleBudget;
using Hold = CycleBudget::Hold;

TEST(SeqBudget, ACycleCarriesItsPortBufferLessItsHeaderUpToWhatTheClientsRingHolds) {
  struct Case {
    size_t buffer, room;
  } cases[] = {
      {0, 0},        // not known yet
      {64, 0},       // no more than the buffer's header
      {65, 1},       //
      {256, 192},    // 64 frames
      {8256, 8192},  // as much as the client's ring may hold
      {1 << 20, 8192},
  };
  for (const Case& c : cases) EXPECT_EQ(CycleBudget::room(c.buffer), c.room) << c.buffer;
}

using Bytes = std::vector<uint8_t>;

int64_t notime() { return 0; }

// One step: at the server's cycle count, `times` messages of len bytes go to the budget (or,
// with len 0, the link only wakes), each then released as the link does; after it, how many
// messages the client got in all and how many wait.
struct Step {
  uint32_t cycle;
  size_t len;
  int times;
  std::optional<Hold> hold;  // what the last message of the step met
  size_t sent, held;
};

struct Scenario {
  const char* what;
  size_t buffer;
  std::vector<Step> steps;
};

// A message of len bytes, told from the others by its number: a tune request for one byte,
// else an exclusive.
Bytes numbered(size_t len, uint8_t number) {
  if (len == 1) return {0xF6};
  Bytes m(len, 0);
  m.front() = 0xF0;
  m[1] = number & 0x7F;
  m.back() = 0xF7;
  return m;
}

// At 64 frames a cycle carries 192 bytes of messages: ten three-byte messages (19 each).
const Scenario scenarios[] = {
    {"a cycle takes what fits, the rest waits", 256, {{5, 3, 11, Hold::held, 10, 1}}},
    {"the next cycle may still carry what went in the last, so it takes nothing new; the one "
     "after it does",
     256,
     {{5, 3, 11, Hold::held, 10, 1}, {6, 0, 1, {}, 10, 1}, {7, 0, 1, {}, 11, 0}}},
    {"after cycles unseen the whole room is free", 256,
     {{5, 3, 11, Hold::held, 10, 1}, {9, 0, 1, {}, 11, 0}}},
    {"the cycle count wraps", 256,
     {{0xFFFFFFFF, 3, 11, Hold::held, 10, 1}, {0, 0, 1, {}, 10, 1}, {1, 0, 1, {}, 11, 0}}},
    {"a short message that would fit waits behind a long one that does not", 256,
     {{1, 150, 1, Hold::held, 1, 0},
      {1, 150, 1, Hold::held, 1, 1},
      {1, 3, 1, Hold::held, 1, 2},
      {3, 0, 1, {}, 3, 0}}},
    {"the longest message a cycle carries goes; one byte more is dropped, not held", 256,
     {{1, 177, 1, Hold::toolong, 0, 0}, {1, 176, 1, Hold::held, 1, 0}}},
    {"a buffer no larger than its header carries nothing", 64, {{1, 1, 1, Hold::toolong, 0, 0}}},
    {"a server that runs no cycles: held up to the bound, then dropped, and the held go on "
     "when cycles come",
     256,
     {{1, 3, 10, Hold::held, 10, 0},
      {1, 3, 21845, Hold::held, 10, 21845},  // 65535 bytes
      {1, 3, 1, Hold::full, 10, 21845},
      {1, 1, 1, Hold::held, 10, 21846},  // the last byte of room
      {1, 1, 1, Hold::full, 10, 21846},
      {3, 0, 1, {}, 20, 21836}}},
};

TEST(SeqBudget, MessagesGoOutWholeInOrderAsTheCyclesTakeThem) {
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    CycleBudget budget(notime);
    budget.restart(s.steps.front().cycle);
    std::vector<Bytes> sent;  // what the client got
    std::vector<Bytes> held;  // what was held
    uint8_t next = 0;         // numbers the messages as they are offered
    for (size_t i = 0; i < s.steps.size(); i++) {
      SCOPED_TRACE(i);
      const Step& st = s.steps[i];
      std::optional<Hold> last;
      for (int k = 0; k < st.times; k++) {
        if (st.len > 0) {
          Bytes msg = numbered(st.len, next++);
          last = budget.hold(msg.data(), msg.size(), s.buffer);
          if (last == Hold::held) held.push_back(msg);
        }
        budget.release(st.cycle, s.buffer,
                       [&](const uint8_t* p, size_t n) { sent.emplace_back(p, p + n); });
      }
      EXPECT_EQ(last, st.hold);
      EXPECT_EQ(sent.size(), st.sent);
      EXPECT_EQ(budget.held(), st.held);
      EXPECT_EQ(budget.empty(), st.held == 0);
    }
    // What went out is what was held, in the order it came.
    held.resize(sent.size());
    EXPECT_TRUE(sent == held);
  }
}

// A server that went and one joined in its place: what waited for the old one goes nowhere,
// and the new one's cycles start with all of their room.
TEST(SeqBudget, ANewServerStartsWithNothingHeldAndAllOfItsRoom) {
  CycleBudget budget(notime);
  budget.restart(7);
  Bytes note = {0x90, 0x40, 0x7F}, off = {0x80, 0x40, 0x40};
  size_t sent = 0;
  auto count = [&](const uint8_t*, size_t) { sent++; };
  for (int i = 0; i < 11; i++) {
    const Bytes& m = i % 2 ? off : note;
    ASSERT_EQ(budget.hold(m.data(), m.size(), 256), Hold::held);
    budget.release(7, 256, count);
  }
  ASSERT_EQ(sent, 10u);
  budget.clear();
  EXPECT_TRUE(budget.empty());
  // The new server's count is one on from the old one's: were the old cycle taken for its
  // last, the new one would seem still busy with what the old was sent.
  budget.restart(8);
  for (int i = 0; i < 10; i++) {
    const Bytes& m = i % 2 ? off : note;
    ASSERT_EQ(budget.hold(m.data(), m.size(), 256), Hold::held);
    budget.release(8, 256, count);
  }
  EXPECT_EQ(sent, 20u);
  EXPECT_TRUE(budget.empty());
}

// What a synthesiser on the server's output makes of what the client is handed.
struct Synth {
  std::map<int, int> sounding;  // by channel and key
  std::array<bool, 16> pedal{};
  std::array<int, 16> volume;
  int ons = 0;
  Synth() { volume.fill(-1); }
  void play(const uint8_t* p, size_t n) {
    uint8_t type = p[0] & 0xF0;
    int ch = p[0] & 0x0F;
    if (n < 3) return;
    if (type == 0x90 && p[2] > 0) {
      sounding[ch * 128 + p[1]]++;
      ons++;
    } else if ((type == 0x80 || type == 0x90) && sounding[ch * 128 + p[1]] > 0) {
      sounding[ch * 128 + p[1]]--;
    } else if (type == 0xB0 && p[1] == 64) {
      pedal[size_t(ch)] = p[2] >= 64;
    } else if (type == 0xB0 && p[1] == 7) {
      volume[size_t(ch)] = p[2];
    }
  }
  int hanging() const {
    int n = 0;
    for (auto& [k, c] : sounding) n += c;
    return n;
  }
};

// The link over a server at 64 frames and 48 kHz, woken once a cycle while cycles run.
struct Rig {
  static constexpr size_t kBuffer = 256;
  static constexpr int64_t kCycleus = 1333;
  int64_t now = 0;
  uint32_t cycle = 1;
  CycleBudget budget{[this] { return now; }};
  std::map<Bytes, int64_t> offered;  // when each note on was offered
  std::map<uint32_t, size_t> cost;   // what the client was handed at each cycle count
  int64_t waited = 0;                // the longest a note on handed had waited
  Synth synth;
  int drops = 0;
  bool ok = true;  // each message handed whole, with its status byte

  void release() {
    drops += !budget.release(cycle, kBuffer, [&](const uint8_t* p, size_t n) {
      ok = ok && n > 0 && p[0] >= 0x80 && (n == 3 || p[0] >= 0xF0);
      cost[cycle] += CycleBudget::kEventCost + n;
      if ((p[0] & 0xF0) == 0x90 && n == 3 && p[2] > 0)
        waited = std::max(waited, now - offered[Bytes(p, p + n)]);
      synth.play(p, n);
    });
  }
  void offer(const Bytes& stream) {
    // As the card frames the stream and the link sends it: whole messages only.
    midiwire::StreamFramer framer;
    framer.feed(stream.data(), stream.size(), [&](const uint8_t* p, size_t n) {
      if (!midiwire::whole(p, n)) return;
      Bytes m(p, p + n);
      if ((m[0] & 0xF0) == 0x90) offered[m] = now;
      drops += budget.hold(m.data(), m.size(), kBuffer) != Hold::held;
      release();
    });
  }
  // Cycles run until nothing is held.
  void resume() {
    for (int i = 0; i < 1000000 && !budget.empty(); i++) {
      now += kCycleus;
      cycle++;
      release();
    }
  }
  // Never more than the cycle takes: what went in a cycle and the one before it.
  size_t mostcarried() const {
    size_t most = 0;
    for (auto& [c, n] : cost) {
      auto before = cost.find(c - 1);
      most = std::max(most, n + (before != cost.end() ? before->second : 0));
    }
    return most;
  }
};

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// n notes played and let go, each told from the others by its channel, key and velocity.
Bytes pairs(int n) {
  Bytes b;
  for (int i = 0; i < n; i++) {
    uint8_t ch = uint8_t(i % 16), key = uint8_t(i / 16 % 128), vel = uint8_t(1 + i / 2048 % 127);
    b.insert(b.end(), {uint8_t(0x90 | ch), key, vel, uint8_t(0x80 | ch), key, 0x40});
  }
  return b;
}

// n chords of all 128 keys, each played and let go.
Bytes chords(int n) {
  Bytes b;
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < 128; k++) b.insert(b.end(), {0x90, uint8_t(k), uint8_t(1 + i % 127)});
    for (int k = 0; k < 128; k++) b.insert(b.end(), {0x80, uint8_t(k), 0x40});
  }
  return b;
}

Bytes volumes(int from, int to) {
  Bytes b;
  for (int v = from; v <= to; v++) b.insert(b.end(), {0xB0, 0x07, uint8_t(v)});
  return b;
}

const Bytes kPedalDown = {0xB0, 0x40, 0x7F}, kPedalUp = {0xB0, 0x40, 0x00};
const Bytes kLast = {0x9F, 0x7F, 0x7F, 0x8F, 0x7F, 0x00};  // played once cycles are back

// A server that stops running cycles while the musician plays on, far beyond what the link
// holds, and runs them again later: the synthesiser is left as the musician left it, no note
// on reaches it late, and the client is still never handed more than a cycle takes.
TEST(SeqBudget, AStalledServerLeavesTheSynthesiserRight) {
  struct Case {
    const char* what;
    Bytes played;      // while the server runs no cycles
    int64_t stallms;   // how long it runs none
    bool pedal;        // down at the end
    int volume;        // channel 1's at the end, -1 for none sent
    int minons;        // note ons the synthesiser heard at least
  };
  const Case cases[] = {
      {"a flood of note pairs, cycles back before the held are stale", pairs(30000), 50, false,
       -1, 50},
      {"a flood of note pairs, cycles back when all held are stale", pairs(30000), 300, false,
       -1, 1},
      {"chords played and let go, cut anywhere by the bound", chords(200), 50, false, -1, 50},
      {"a pedal kept down through a flood gets its release",
       kPedalDown + pairs(30000) + kPedalUp, 50, false, -1, 50},
      {"a pedal kept down through a flood and never let go stays down",
       kPedalDown + pairs(30000), 50, true, -1, 50},
      {"a volume held behind a flood comes out as its last value",
       pairs(20) + volumes(0, 0) + pairs(30000) + volumes(1, 100), 50, false, 100, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.budget.restart(rig.cycle);
    rig.offer(c.played);
    EXPECT_GT(rig.drops, 0) << "the flood fits: it tests nothing";
    rig.now += c.stallms * 1000;
    rig.resume();
    int ons = rig.synth.ons;
    rig.offer(kLast);
    rig.resume();
    EXPECT_EQ(rig.synth.ons, ons + 1) << "a note played once cycles are back";
    EXPECT_TRUE(rig.ok);
    EXPECT_EQ(rig.synth.hanging(), 0);
    EXPECT_LE(rig.waited, platform::OutQueue::kStaleus);
    EXPECT_EQ(rig.synth.pedal[0], c.pedal);
    EXPECT_EQ(rig.synth.volume[0], c.volume);
    EXPECT_GE(rig.synth.ons, c.minons);
    EXPECT_LE(rig.mostcarried(), CycleBudget::room(Rig::kBuffer));
  }
}

}  // namespace
