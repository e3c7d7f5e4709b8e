// The hand-off of received MIDI from an input thread (the ALSA client's, JACK's) to the program's: bounded, whole
// messages with their times, and an eventfd that says when there is something.
#include "platform/links/seq/handoff.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using platform::Handoff;

bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

using Msgs = std::vector<std::vector<uint8_t>>;

// The messages the program's thread takes while it has room for `room` bytes of them, and
// whether a drop was seen.
Msgs drain(Handoff& h, size_t room, bool& dropped, bool* poked = nullptr) {
  Msgs got;
  bool signalled;
  dropped = h.drain(
      [&](const uint8_t* p, size_t n, int64_t at) {
        if (n > room) return false;
        room -= n;
        EXPECT_GE(at, 0);
        got.emplace_back(p, p + n);
        return true;
      },
      signalled);
  if (poked) *poked = signalled;
  return got;
}

TEST(SeqHandoff, WholeMessagesUpToTheBoundAndTheDropSaidOnce) {
  Handoff h;
  ASSERT_GE(h.fd(), 0);
  std::vector<uint8_t> big(Handoff::kMax - 2, 0x11);
  const std::vector<uint8_t> note = {0x90, 0x40, 0x7F}, clock = {0xF8};
  h.put(big.data(), big.size(), 1);
  h.put(note.data(), note.size(), 2);    // one byte short of room: not a byte of it goes in
  h.put(clock.data(), clock.size(), 3);  // fits
  bool dropped;
  EXPECT_EQ(drain(h, Handoff::kMax, dropped), (Msgs{big, clock}));
  EXPECT_TRUE(dropped);
  EXPECT_TRUE(drain(h, Handoff::kMax, dropped).empty());
  EXPECT_FALSE(dropped);  // said once for what was dropped before
  // A message longer than the bound (an exclusive) goes when nothing else waits.
  std::vector<uint8_t> longer(Handoff::kMax + 100, 0x22);
  h.put(longer.data(), longer.size(), 4);
  EXPECT_EQ(drain(h, size_t(-1), dropped), (Msgs{longer}));
  EXPECT_FALSE(dropped);
}

TEST(SeqHandoff, TheProgramTakesWholeMessagesAsItHasRoomAndTheRestWaits) {
  Handoff h;
  const uint8_t on[3] = {0x90, 0x40, 0x7F}, off[3] = {0x80, 0x40, 0x00};
  h.put(on, sizeof on, 10);
  h.put(off, sizeof off, 20);
  bool dropped;
  EXPECT_EQ(drain(h, 2, dropped), Msgs{});
  EXPECT_EQ(drain(h, 4, dropped), (Msgs{{0x90, 0x40, 0x7F}}));
  int64_t when = -1;
  bool poked;
  h.drain([&](const uint8_t*, size_t, int64_t at) { return when = at, true; }, poked);
  EXPECT_EQ(when, 20) << "each message keeps the time it came";
  EXPECT_FALSE(dropped);
}

// What the input's thread hands over wakes the program's poll(); taking it clears the wake.
TEST(SeqHandoff, AMessageFromAnotherThreadWakesTheProgram) {
  Handoff h;
  EXPECT_FALSE(readable(h.fd(), 0));
  std::thread rt([&] {
    const uint8_t note[3] = {0x90, 0x3C, 0x64};
    h.put(note, sizeof note, 0);
  });
  EXPECT_TRUE(readable(h.fd(), 5000));
  rt.join();
  bool dropped, poked;
  EXPECT_EQ(drain(h, 16, dropped, &poked), (Msgs{{0x90, 0x3C, 0x64}}));
  EXPECT_TRUE(poked) << "the drain tells that the eventfd was signalled";
  EXPECT_FALSE(readable(h.fd(), 0));
  drain(h, 16, dropped, &poked);
  EXPECT_FALSE(poked);
}

}  // namespace
