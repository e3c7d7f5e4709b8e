// The JACK link's cycle budget as plain logic: what RtMidi is handed cycle by cycle, what
// waits, what is dropped.
#include "platform/links/seq/budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

using platform::CycleBudget;
using Hold = CycleBudget::Hold;

TEST(SeqBudget, ACycleCarriesItsPortBufferLessItsHeaderUpToWhatRtMidiHolds) {
  struct Case {
    size_t buffer, room;
  } cases[] = {
      {0, 0},        // not known yet
      {64, 0},       // no more than the buffer's header
      {65, 1},       //
      {256, 192},    // 64 frames
      {8256, 8192},  // as much as RtMidi may hold
      {1 << 20, 8192},
  };
  for (const Case& c : cases) EXPECT_EQ(CycleBudget::room(c.buffer), c.room) << c.buffer;
}

// One step: at the server's cycle count, `times` messages of len bytes go to the budget (or,
// with len 0, the link only wakes), each then released as the link does; after it, how many
// messages RtMidi got in all and how many wait.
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

// At 64 frames a cycle carries 192 bytes of messages: ten three-byte notes (19 each).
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
    CycleBudget budget;
    budget.restart(s.steps.front().cycle);
    std::vector<uint8_t> sent;  // the first byte of each message RtMidi got
    std::vector<uint8_t> held;  // the same of each message held
    uint8_t next = 0;           // numbers the messages as they are offered
    for (size_t i = 0; i < s.steps.size(); i++) {
      SCOPED_TRACE(i);
      const Step& st = s.steps[i];
      std::optional<Hold> last;
      for (int k = 0; k < st.times; k++) {
        if (st.len > 0) {
          std::vector<uint8_t> msg(st.len, next++);
          last = budget.hold(msg.data(), msg.size(), s.buffer);
          if (last == Hold::held) held.push_back(msg[0]);
        }
        budget.release(st.cycle, s.buffer, [&](const uint8_t* p, size_t n) {
          EXPECT_TRUE(n > 0 && std::vector<uint8_t>(p, p + n) == std::vector<uint8_t>(n, p[0]));
          sent.push_back(p[0]);
        });
      }
      EXPECT_EQ(last, st.hold);
      EXPECT_EQ(sent.size(), st.sent);
      EXPECT_EQ(budget.held(), st.held);
      EXPECT_EQ(budget.empty(), st.held == 0);
    }
    // What went out is what was held, in the order it came.
    held.resize(sent.size());
    EXPECT_EQ(sent, held);
  }
}

// A server that went and one joined in its place: what waited for the old one goes nowhere,
// and the new one's cycles start with all of their room.
TEST(SeqBudget, ANewServerStartsWithNothingHeldAndAllOfItsRoom) {
  CycleBudget budget;
  budget.restart(7);
  std::vector<uint8_t> note = {0x90, 0x40, 0x7F};
  size_t sent = 0;
  auto count = [&](const uint8_t*, size_t) { sent++; };
  for (int i = 0; i < 11; i++) {
    ASSERT_EQ(budget.hold(note.data(), note.size(), 256), Hold::held);
    budget.release(7, 256, count);
  }
  ASSERT_EQ(sent, 10u);
  budget.clear();
  EXPECT_TRUE(budget.empty());
  // The new server's count is one on from the old one's: were the old cycle taken for its
  // last, the new one would seem still busy with what the old was sent.
  budget.restart(8);
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(budget.hold(note.data(), note.size(), 256), Hold::held);
    budget.release(8, 256, count);
  }
  EXPECT_EQ(sent, 20u);
  EXPECT_TRUE(budget.empty());
}

}  // namespace
