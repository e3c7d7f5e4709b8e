/*
 * Drives the DSP card through its I/O ports and checks the reset answer, MIDI output and polled
 * MIDI input. The fixture plugs the card into a machine of its own over a scripted link, whose out
 * shows what the card sent and whose in holds bytes for it to read.
 */
#include "platform/cards/sbdsp.h"

#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "tests/support/scriptlink.h"

namespace {

using namespace platform;

constexpr uint16_t kBase = 0x240;

class SbDspTest : public ::testing::Test {
 protected:
  SbDspTest() {
    // The raw pointer is taken before the move, which leaves l empty; the test only borrows the
    // link.
    auto l = std::make_unique<ScriptLink>();
    link = l.get();
    card = static_cast<SbDsp*>(m->plug(kBase, sb::Ports, std::make_unique<SbDsp>(std::move(l))));
  }
  bool dataready() { return inb(kBase + sb::ReadStatus) & sb::DataReady; }
  void resetdsp() {
    outb(kBase + sb::Reset, 1);
    outb(kBase + sb::Reset, 0);
  }
  ScopedMachine m;
  ScriptLink* link;
  SbDsp* card;
};

TEST_F(SbDspTest, ResetOneThenZeroAnswersAA) {
  EXPECT_FALSE(dataready());
  outb(kBase + sb::Reset, 0);  // a 0 alone is no reset
  EXPECT_FALSE(dataready());
  resetdsp();
  EXPECT_TRUE(dataready());
  EXPECT_EQ(inb(kBase + sb::ReadData), sb::ResetAnswer);
  EXPECT_FALSE(dataready());
}

TEST_F(SbDspTest, MidiWriteSendsTheFollowingByte) {
  // Each command covers one byte, so these seven writes send just three.
  const uint8_t seq[] = {sb::Cmd::MidiWrite, 0x90, 0x42, sb::Cmd::MidiWrite, 0x38,
                         sb::Cmd::MidiWrite, 0x40};
  for (uint8_t b : seq) outb(kBase + sb::Write, b);
  EXPECT_EQ(link->out, (std::vector<uint8_t>{0x90, 0x38, 0x40}));  // 0x42 alone is a command
  EXPECT_EQ(inb(kBase + sb::Write) & sb::WriteBusy, 0);
  // The busy bit follows the link's room.
  link->room = false;
  EXPECT_EQ(inb(kBase + sb::Write) & sb::WriteBusy, sb::WriteBusy);
}

TEST_F(SbDspTest, PolledInputOnlyAfterItsCommandAndUntilReset) {
  link->in = {0x90, 0x3C};
  EXPECT_FALSE(dataready());
  outb(kBase + sb::Write, sb::Cmd::MidiReadPoll);
  EXPECT_TRUE(card->midiinput());
  EXPECT_TRUE(dataready());
  EXPECT_EQ(inb(kBase + sb::ReadData), 0x90);
  resetdsp();
  EXPECT_FALSE(card->midiinput());
  // The reset ended polled input, so its answer is read here although 0x3C still waits in the
  // link.
  EXPECT_EQ(inb(kBase + sb::ReadData), sb::ResetAnswer);
  EXPECT_FALSE(dataready());  // 0x3C waits for the next 0x30
  EXPECT_EQ(link->in.size(), 1u);
}

}  // namespace
