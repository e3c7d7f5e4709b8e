#include "app/echo.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/program.h"
#include "graph/display.h"
#include "platform/machine/machine.h"
#include "tests/support/scopedscreen.h"
#include "tests/support/scriptport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test, and each row of a table, on a fresh program with every channel enabled.
class Echo : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  // The old program goes before the old machine, and the new machine stands before the new
  // program, so a program is not left without the machine it was built on.
  void fresh() {
    program_.reset();
    machine_.reset();
    machine_.emplace();
    program_.emplace();
    for (bool& e : kr().chanenable) e = true;
  }

  // Runs a monitor over the input until it is used up; returns what was echoed.
  Bytes echo(Bytes in) {
    // thePort takes the object over; this pointer is good for reading the output until another
    // port replaces it.
    auto* port = new ScriptPort(std::move(in));
    kr().thePort.reset(port);
    EchoMonitor mon;
    mon.flags |= MidiInParser::allmessages;
    mon.run();
    return port->out;
  }

 private:
  // Declared before program_ and so destroyed after it, the same order that fresh keeps.
  std::optional<platform::ScopedMachine> machine_;
  std::optional<ScopedProgram> program_;
};

struct Case {
  const char* what;
  Bytes in, out;
};

TEST_F(Echo, EchoesChannelMessagesWithExplicitStatus) {
  // In the last row a new status cuts off C2 and then E0 01. Both fragments are expected in the
  // output, while the lone 90 that ends the input is not.
  const Case cases[] = {
      {"note off is echoed with velocity 0", {0x80, 0x3C, 0x40}, {0x80, 0x3C, 0x00}},
      {"running status gets its status byte back", {0x90, 0x3C, 0x64, 0x3E, 0x64},
       {0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64}},
      {"bank selects are dropped, other controllers echoed",
       {0xB0, 0x00, 0x05, 0xB0, 0x20, 0x01, 0xB0, 0x07, 0x64}, {0xB0, 0x07, 0x64}},
      {"pitch-bend values under running status each get their status byte",
       {0xE0, 0x00, 0x40, 0x00, 0x41, 0xB0, 0x07, 0x64},
       {0xE0, 0x00, 0x40, 0xE0, 0x00, 0x41, 0xB0, 0x07, 0x64}},
      {"so do program changes and pressures", {0xC3, 0x05, 0x06, 0xD2, 0x20, 0x21, 0xA1, 0x3C,
       0x10, 0x3E, 0x11}, {0xC3, 0x05, 0xC3, 0x06, 0xD2, 0x20, 0xD2, 0x21, 0xA1, 0x3C, 0x10,
       0xA1, 0x3E, 0x11}},
      {"system exclusive and its F7 are never echoed",
       {0xF0, 0x41, 0x10, 0x42, 0xF7, 0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x64}},
      {"system common and real-time are never echoed",
       {0xF8, 0xFE, 0xFA, 0xF2, 0x10, 0x20, 0xF3, 0x01, 0xFC, 0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x64}},
      {"a clock inside a note leaves the echoed note whole", {0x90, 0x3C, 0xF8, 0x64},
       {0x90, 0x3C, 0x64}},
      {"pressure, program change and bend at the end of the input",
       {0xA1, 0x3C, 0x10, 0xD2, 0x20, 0xC3, 0x05, 0xE4, 0x00, 0x40},
       {0xA1, 0x3C, 0x10, 0xD2, 0x20, 0xC3, 0x05, 0xE4, 0x00, 0x40}},
      {"a message cut short is echoed as received", {0xC2, 0x91, 0x3C, 0x64, 0xE0, 0x01, 0x90},
       {0xC2, 0x91, 0x3C, 0x64, 0xE0, 0x01}},
  };
  // The row's description is printed on a mismatch, as the byte lists alone do not tell which case
  // failed.
  for (const Case& c : cases) EXPECT_EQ(echo(c.in), c.out) << c.what;
}

TEST_F(Echo, ChannelFilterDropsDisabledChannelsButNotTheHeartbeat) {
  for (bool& e : kr().chanenable) e = false;
  kr().chanenable[2] = true;  // channel 3
  // Channels 1 and 3 each send a note and a program change, so the filter is tried on both kinds
  // of message.
  Bytes out = echo({0x90, 0x3C, 0x64, 0x92, 0x3C, 0x64, 0xF8, 0xC0, 0x05, 0xC2, 0x06, 0x90});
  EXPECT_EQ(out, (Bytes{0x92, 0x3C, 0x64, 0xC2, 0x06}));
  EXPECT_EQ(kr().notevel[0][0x3C], 0);  // not drawn either
  EXPECT_EQ(kr().notevel[2][0x3C], 0x64);
  EXPECT_EQ(kr().program[0], 0);
}

TEST_F(Echo, TracksNotesBendAndPrograms) {
  echo({0x90, 0x3C, 0x64, 0x91, 0x40, 0x30, 0xE0, 0x00, 0x50, 0xC3, 0x05, 0x80, 0x40, 0x7F});
  EXPECT_EQ(kr().notevel[0][0x3C], 0x64);
  // The bend bytes 00 50 make 0x50 * 128 = 10240, and less the centre 8192 that is 2048. The note
  // began before the bend, so its recorded bend has to follow.
  EXPECT_EQ(kr().notebend[0][0x3C], 0x50 * 128 - 8192);  // redrawn with the new bend
  EXPECT_EQ(kr().notevel[1][0x40], 0x30);
  EXPECT_EQ(kr().notebend[1][0x40], 0);
  EXPECT_EQ(kr().pitchbend[0], 2048);
  EXPECT_EQ(kr().program[3], 5);
  // The note off 80 40 names channel 1, while the note 40 that sounds is on channel 2 and must
  // keep its level.
  EXPECT_EQ(kr().notevel[0][0x40], 0);  // note off for a silent note changes nothing

  // Carries on from the state above: one note ends by a note off, the other by a note on with
  // velocity 0.
  echo({0x80, 0x3C, 0x10, 0x91, 0x40, 0x00, 0x90});
  EXPECT_EQ(kr().notevel[0][0x3C], 0);
  EXPECT_EQ(kr().notevel[1][0x40], 0);
}

TEST_F(Echo, EveryProgramChangeUnderRunningStatusIsRecorded) {
  // Both programs share one status byte, and the later one has to stand.
  echo({0xC3, 0x05, 0x07});
  EXPECT_EQ(kr().program[3], 7);
  echo({0xC3, 0x09});  // the last byte of the input: recorded without a further byte
  EXPECT_EQ(kr().program[3], 9);
}

TEST_F(Echo, ProgramChangeIsNotRecordedWithAnInitFile) {
  kr().initname = "init.mid";
  // The message is still echoed; just the record stays at 0.
  EXPECT_EQ(echo({0xC3, 0x05, 0x90}), (Bytes{0xC3, 0x05}));
  EXPECT_EQ(kr().program[3], 0);
}

TEST_F(Echo, BankSelectLeavesTheVoiceArraysAlone) {
  // Banks 5 and 1 are sent because a recorded value would then differ from the initial 0.
  echo({0xB0, 0x00, 0x05, 0xB0, 0x20, 0x01});
  EXPECT_EQ(kr().msbank[0], 0);
  EXPECT_EQ(kr().lsbank[0], 0);
}

TEST_F(Echo, RunSendsResetsAndVoicesBeforeOpeningThePort) {
  kr().sendgm = kr().sendxg = true;
  kr().program[4] = 0x21;
  auto* port = new ScriptPort({0x90, 0x3C, 0x64});
  kr().thePort.reset(port);
  echorun();

  // The expected stream in order: the two resets, the voices of 16 channels, the echoed note, and
  // the note off that ends it.
  Bytes want{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7,                    // GM System On
             0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};  // XG System On
  for (int c = 0; c < 16; c++) {
    // A voice is bank MSB, bank LSB and program, 3 + 3 + 2 = 8 bytes. Channel 10 is expected with
    // bank 127, and channel 5 with the program set above.
    Bytes v{uint8_t(0xB0 + c), 0x00, uint8_t(c == 9 ? 127 : 0), uint8_t(0xB0 + c), 0x20, 0x00,
            uint8_t(0xC0 + c), uint8_t(c == 4 ? 0x21 : 0)};
    want.insert(want.end(), v.begin(), v.end());
  }
  want.insert(want.end(), {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00});  // ended before the close
  EXPECT_EQ(port->out, want);
  EXPECT_EQ(port->calls, (std::vector<char>{'R', 'O', 'C'}));
  // Both resets went out; the XG one came last and decides the standard.
  EXPECT_EQ(kr().midispec, XG);
  EXPECT_EQ(kr().msbank[9], 127);
}

TEST_F(Echo, NotesStillSoundingWhenTheRunEndsGetANoteOffBeforeTheClose) {
  kr().chanenable[5] = false;
  // Notes how much had been sent when close was called. Bytes written later would make out longer
  // than atclose, which the last check catches.
  struct ClosePort : ScriptPort {
    using ScriptPort::ScriptPort;
    void close() override {
      // Taken ahead of the base class's close, so it holds the count on entry.
      atclose = out.size();
      ScriptPort::close();
    }
    size_t atclose = 0;
  };
  const Bytes played{0x90, 0x3C, 0x64, 0x3E, 0x50,  // two held on channel 1
                     0x9F, 0x7F, 0x01,              // channel 16, note 127
                     0x92, 0x40, 0x40, 0x82, 0x40, 0x33,  // ended by a note off
                     0x93, 0x41, 0x40, 0x41, 0x00,        // ended by velocity 0
                     0x95, 0x30, 0x40,                    // channel 6 is not echoed
                     0x90, 0x3C, 0x70};                   // struck again: one note off
  auto* port = new ClosePort(played);
  kr().thePort.reset(port);
  echorun();
  // With no reset messages ahead of them, the voices fill the first 16 * 8 = 128 bytes.
  const size_t voices = 16 * 8;
  // Has to stop the test on failure: with fewer bytes the iterator range below would be invalid.
  ASSERT_GE(port->out.size(), voices);
  Bytes echoed(port->out.begin() + voices, port->out.end());
  // The note offs after the echo run by channel, then by note: 3C and 3E on channel 1, 7F on
  // channel 16. Notes already ended get no second one.
  EXPECT_EQ(echoed, (Bytes{0x90, 0x3C, 0x64, 0x90, 0x3E, 0x50, 0x9F, 0x7F, 0x01, 0x92, 0x40, 0x40,
                           0x82, 0x40, 0x00, 0x93, 0x41, 0x40, 0x93, 0x41, 0x00, 0x90, 0x3C, 0x70,
                           0x80, 0x3C, 0x00, 0x80, 0x3E, 0x00, 0x8F, 0x7F, 0x00}));
  EXPECT_EQ(port->atclose, port->out.size()) << "note offs after the close";
}

// R: the resets the command line chose and the voices as they are now, the standard in force
// left alone (an init file may have switched it).
TEST_F(Echo, SetUpAgainSendsTheChosenResetsAndTheVoicesOfNow) {
  kr().sendgs = true;
  kr().midispec = XG;
  kr().msbank[2] = 8;
  kr().program[2] = 5;
  auto* port = new ScriptPort(Bytes{});
  kr().thePort.reset(port);
  resendsetup();
  Bytes want{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  for (int c = 0; c < 16; c++) {
    Bytes v{uint8_t(0xB0 + c), 0x00, uint8_t(c == 2 ? 8 : 0), uint8_t(0xB0 + c), 0x20, 0x00,
            uint8_t(0xC0 + c), uint8_t(c == 2 ? 5 : 0)};
    want.insert(want.end(), v.begin(), v.end());
  }
  EXPECT_EQ(port->out, want);
  EXPECT_EQ(kr().midispec, XG);
}

// P: every sounding note ended, then all sound off and controllers reset on every channel;
// the display holds no note and no bend afterwards.
TEST_F(Echo, PanicEndsEveryNoteAndResetsEveryChannel) {
  echo({0x90, 0x3C, 0x64, 0x92, 0x40, 0x5A, 0xE2, 0x00, 0x50, 0x93, 0x41, 0x40, 0x83, 0x41, 0x00});
  auto* port = new ScriptPort(Bytes{});
  kr().thePort.reset(port);
  panic();
  Bytes want{0x80, 0x3C, 0x00, 0x82, 0x40, 0x00};
  for (int c = 0; c < 16; c++)
    want.insert(want.end(), {uint8_t(0xB0 + c), 120, 0, uint8_t(0xB0 + c), 121, 0});
  EXPECT_EQ(port->out, want);
  for (int c = 0; c < 16; c++) {
    EXPECT_EQ(kr().pitchbend[c], 0);
    for (int n = 0; n < 128; n++) ASSERT_EQ(kr().notevel[c][n], 0) << c << " " << n;
  }
}

TEST_F(Echo, ResetFlagsInOrderTheLastDecides) {
  const Bytes gsreset{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  // first is what the output must begin with, spec the standard left at the end. With GM and GS
  // both set, the GM message leads and GS is recorded; with no flag the output starts at the first
  // voice, B0.
  const struct {
    bool gm, gs, xg;
    Bytes first;
    int16_t spec;
  } cases[] = {
      {false, false, false, {0xB0}, GM},
      {false, true, false, gsreset, GS},
      {true, true, false, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, GS},
      {false, true, true, gsreset, XG},
  };
  for (const auto& c : cases) {
    // Flags and the recorded standard of one row must not reach the next.
    fresh();
    kr().sendgm = c.gm;
    kr().sendgs = c.gs;
    kr().sendxg = c.xg;
    auto* port = new ScriptPort();
    kr().thePort.reset(port);
    echorun();
    ASSERT_GE(port->out.size(), c.first.size());
    EXPECT_EQ(Bytes(port->out.begin(), port->out.begin() + c.first.size()), c.first);
    EXPECT_EQ(kr().midispec, c.spec);
  }
}

// What the init file drew (its progress text and labels) is wiped before the screen is drawn
// for the echo; without an init file the screen is left as it was. The band below the last
// channel row and above the heartbeat square is one the layout never draws on.
TEST_F(Echo, InitFileDrawingIsClearedBeforeTheEcho) {
  for (const char* init : {"init.mid", static_cast<const char*>(nullptr)}) {
    fresh();
    platform::ScopedMachine m;
    ScopedScreen screen;
    screenopen(&theScreen);
    // A non-zero colour everywhere tells a cleared pixel, 0, from one left alone, 9.
    theScreen.fillall(9);
    kr().initname = init;
    kr().thePort.reset(new ScriptPort());
    echorun();
    uint8_t want = init ? 0 : 9;
    // Samples the band at every row and every seventh column: 26 rows of 46 pixels.
    for (int16_t y = 160; y < 186; y++)
      for (int16_t x = 0; x < 320; x += 7)
        ASSERT_EQ(theScreen.getpixel(x, y), want) << (init ? init : "no init file") << " at "
                                                  << x << "," << y;
    screenclose(&theScreen);
  }
}

TEST(PortWrite, NothingWithoutPortDataOrCount) {
  ScopedProgram program;
  const uint8_t b[2] = {0x90, 0x3C};
  // No port has been set on this program yet.
  EXPECT_EQ(portwrite(b, 2), 0);
  auto* port = new ScriptPort();
  kr().thePort.reset(port);
  EXPECT_EQ(portwrite(nullptr, 2), 0);
  EXPECT_EQ(portwrite(b, 0), 0);
  // The port's write was not reached at all, rather than called and answering 0.
  EXPECT_EQ(port->writes, 0);
  // The same port takes a proper call, so the zeros above come from the arguments.
  EXPECT_EQ(portwrite(b, 2), 2);
}

}  // namespace
