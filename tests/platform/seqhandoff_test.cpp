// The hand-off of received MIDI from RtMidi's thread to the program's: bounded, whole
// messages, and an eventfd that says when there is something.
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

// The bytes the program's thread takes with room for `room`, and whether a drop was seen.
std::vector<uint8_t> drain(Handoff& h, size_t room, bool& dropped) {
  std::vector<uint8_t> got;
  dropped = h.drain(room, [&](const uint8_t* p, size_t n) { got.insert(got.end(), p, p + n); });
  return got;
}

TEST(SeqHandoff, WholeMessagesUpToTheBoundAndTheDropSaidOnce) {
  Handoff h;
  ASSERT_GE(h.fd(), 0);
  std::vector<uint8_t> big(Handoff::kMax - 2, 0x11);
  const uint8_t note[3] = {0x90, 0x40, 0x7F};
  const uint8_t clock[1] = {0xF8};
  h.put(big.data(), big.size());
  h.put(note, sizeof note);    // one byte short of room: not a byte of it goes in
  h.put(clock, sizeof clock);  // fits
  bool dropped;
  std::vector<uint8_t> got = drain(h, Handoff::kMax, dropped);
  EXPECT_TRUE(dropped);
  ASSERT_EQ(got.size(), big.size() + 1);
  EXPECT_EQ(got.back(), 0xF8);
  got = drain(h, Handoff::kMax, dropped);
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(dropped);  // said once for what was dropped before
}

TEST(SeqHandoff, TheProgramTakesNoMoreThanItHasRoomForAndTheRestWaits) {
  Handoff h;
  const uint8_t bytes[5] = {0x90, 0x40, 0x7F, 0x80, 0x40};
  h.put(bytes, sizeof bytes);
  bool dropped;
  EXPECT_EQ(drain(h, 2, dropped), (std::vector<uint8_t>{0x90, 0x40}));
  EXPECT_EQ(drain(h, 0, dropped), (std::vector<uint8_t>{}));
  EXPECT_EQ(drain(h, 16, dropped), (std::vector<uint8_t>{0x7F, 0x80, 0x40}));
  EXPECT_FALSE(dropped);
}

// What RtMidi's thread hands over wakes the program's poll(); taking it clears the wake.
TEST(SeqHandoff, AMessageFromAnotherThreadWakesTheProgram) {
  Handoff h;
  EXPECT_FALSE(readable(h.fd(), 0));
  std::thread rt([&] {
    const uint8_t note[3] = {0x90, 0x3C, 0x64};
    h.put(note, sizeof note);
  });
  EXPECT_TRUE(readable(h.fd(), 5000));
  rt.join();
  bool dropped;
  EXPECT_EQ(drain(h, 16, dropped), (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
  EXPECT_FALSE(readable(h.fd(), 0));
}

}  // namespace
