// The echo run through the real binary with a FIFO pair behind the MPU-401: messages at the
// very end of a burst, and notes still held when the run is ended.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/livebytes.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

const size_t kVoices = 16 * 8;  // the bank and program of each channel, sent before the echo

// A program change, pressure or pitch bend that ends a burst comes back at once, without
// waiting for another status byte; so does each further value under its running status.
TEST(AppEchoFaults, LastMessageOfABurstIsEchoedAtOnce) {
  TempDir d;
  FifoPeer peer(d);
  LiveRun run({}, {{"KEYRELAY_MPU", peer.spec()}}, d.path());
  ASSERT_TRUE(run.waitready());
  ASSERT_EQ(readbytes(peer.fromkr, kVoices, 5000, 0).size(), kVoices);
  const struct {
    std::string in, out;
  } cases[] = {
      {bytes({0x90, 0x3C, 0x40, 0xE0, 0x00, 0x40}), bytes({0x90, 0x3C, 0x40, 0xE0, 0x00, 0x40})},
      {bytes({0xC5, 0x2A}), bytes({0xC5, 0x2A})},
      {bytes({0xD0, 0x30}), bytes({0xD0, 0x30})},
      {bytes({0xA1, 0x3C, 0x10}), bytes({0xA1, 0x3C, 0x10})},
      {bytes({0x2B, 0x11}), bytes({0xA1, 0x2B, 0x11})},  // under the running status
      {bytes({0xE2, 0x00, 0x40, 0x7F, 0x7F}), bytes({0xE2, 0x00, 0x40, 0xE2, 0x7F, 0x7F})},
  };
  for (const auto& c : cases) {
    std::string got = peer.roundtrip(c.in, c.out.size());
    EXPECT_EQ(hex(got), hex(c.out)) << "after " << hex(c.in);
  }
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(10000), 0);
}

// Ending the run (here by SIGTERM) while notes are held sends each of them its note off on
// its channel, before the port closes.
TEST(AppEchoFaults, HeldNotesGetTheirNoteOffWhenTheRunEnds) {
  TempDir d;
  FifoPeer peer(d);
  LiveRun run({}, {{"KEYRELAY_MPU", peer.spec()}}, d.path());
  ASSERT_TRUE(run.waitready());
  ASSERT_EQ(readbytes(peer.fromkr, kVoices, 5000, 0).size(), kVoices);
  std::string burst, offs;
  for (int ch : {0, 9, 15})
    for (int n = 14; n < 114; n++) {
      burst += bytes({0x90 | ch, n, 1 + n % 127});
      offs += bytes({0x80 | ch, n, 0});
    }
  ASSERT_EQ(burst.size(), 900u);
  EXPECT_EQ(hex(peer.roundtrip(burst, burst.size())), hex(burst));
  run.signal(SIGTERM);
  EXPECT_EQ(hex(readbytes(peer.fromkr, offs.size(), 10000)), hex(offs));
  EXPECT_EQ(run.wait(10000), 0);
}

// The keys a musician reaches for when the synthesiser went wrong: P silences it (the held
// notes' note offs, then All Sound Off and Reset All Controllers on every channel), R gives it
// the set-up again (the chosen reset and every voice). Neither ends the echo.
TEST(AppEchoFaults, PanicAndSetUpAgainFromTheKeyboard) {
  TempDir d;
  FifoPeer peer(d);
  LiveRun run({"-gm"}, {{"KEYRELAY_MPU", peer.spec()}}, d.path());
  ASSERT_TRUE(run.waitready());
  const std::string gm = bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  std::string voices;
  for (int c = 0; c < 16; c++) voices += bytes({0xB0 | c, 0, 0, 0xB0 | c, 0x20, 0, 0xC0 | c, 0});
  ASSERT_EQ(hex(readbytes(peer.fromkr, gm.size() + voices.size(), 5000)), hex(gm + voices));
  const std::string held = bytes({0x90, 60, 100, 0x99, 36, 90});
  EXPECT_EQ(hex(peer.roundtrip(held, held.size())), hex(held));

  run.type("p");
  std::string quiet = bytes({0x80, 60, 0, 0x89, 36, 0});
  for (int c = 0; c < 16; c++) quiet += bytes({0xB0 | c, 120, 0, 0xB0 | c, 121, 0});
  EXPECT_EQ(hex(readbytes(peer.fromkr, quiet.size(), 5000)), hex(quiet));
  run.type("r");
  EXPECT_EQ(hex(readbytes(peer.fromkr, gm.size() + voices.size(), 5000)), hex(gm + voices));

  const std::string more = bytes({0x90, 62, 80, 0x80, 62, 0});
  EXPECT_EQ(hex(peer.roundtrip(more, more.size())), hex(more));
  run.type("\x1b");
  EXPECT_EQ(run.wait(10000), 0);
}

}  // namespace
