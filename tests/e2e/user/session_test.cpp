// How a session starts and ends for a user: every way of ending the run writes the settings
// and the last frame and gives the terminal back as it was; the demo song plays on the screen
// without any MIDI hardware.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/e2e/user/frame.h"
#include "tests/e2e/user/userrun.h"
#include "tests/support/livebytes.h"

namespace {

using namespace frame;
using UserSession = UserTest;

TEST_F(UserSession, EveryEndingWritesTheSettingsAndGivesTheTerminalBack) {
  const struct {
    const char* what;
    std::function<void(UserRun&)> end;
  } endings[] = {
      {"Esc in the window", [](UserRun& r) { r.keys({"Escape"}); }},
      {"Esc on the terminal", [](UserRun& r) { r.type("\x1b"); }},
      {"SIGTERM", [](UserRun& r) { r.signal(SIGTERM); }},
      {"the window closed", [](UserRun& r) { EXPECT_TRUE(r.closewindow()); }},
  };
  const std::string setup =
      bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}) + voices();
  for (const auto& e : endings) {
    SCOPED_TRACE(e.what);
    TempDir d;
    FifoPeer peer(d);
    UserRun run(d, {"-gs"}, {{"KEYRELAY_MPU", peer.spec()}});
    ASSERT_TRUE(run.waitready()) << run.err();
    EXPECT_TRUE(run.terminalraw()) << "the terminal is in raw mode while the run reads keys";
    ASSERT_EQ(hex(readn(peer.fromkr, setup.size(), 5000)), hex(setup));
    // Something to keep: channel 1 stepped to the next GS bank, and a note left sounding.
    run.keys({"Down", "Right"});
    ASSERT_EQ(hex(readn(peer.fromkr, 8, 10000)),
              hex(bytes({0xB0, 0x00, 0x08, 0xB0, 0x20, 0x00, 0xC0, 0x00})));
    const std::string note = bytes({0x90, 60, 127});
    ASSERT_EQ(hex(roundtrip(peer, note, 3)), hex(note));

    e.end(run);
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.err(), "");
    EXPECT_TRUE(run.terminalrestored());
    EXPECT_EQ(hex(readn(peer.fromkr, 3, 5000)), hex(bytes({0x80, 60, 0})))
        << "the held note is ended";
    std::string cfg = readfile(d / "keyrelay.cfg");
    EXPECT_EQ(std::count(cfg.begin(), cfg.end(), '\n'), 50) << cfg;
    EXPECT_EQ(cfg.rfind("MidiSpec=GS\nMSBank1=8\nLSBank1=0\nProgram1=0\n", 0), 0u) << cfg;
    Png last;
    ASSERT_TRUE(readpng(d / "last.png", last)) << "the last frame";
    EXPECT_EQ(label(last, 0, true), "GrndPnoK");
    EXPECT_EQ(key(last, 0, 60), 191);
  }
}

// The demo song as the live input: its parts' notes in their rows and the names of the
// programs it chooses, under GS.
TEST_F(UserSession, TheDemoSongPlaysOnTheScreen) {
  TempDir d;
  UserRun run(d, {"-gs"}, {{"KEYRELAY_MPU", std::string("song:") + DEMOSONG}});
  ASSERT_TRUE(run.waitready()) << run.err();
  Png p;
  // Piano, bass, strings and drums play from the first bar; the lead and the harp later.
  EXPECT_TRUE(run.shotuntil(p, [](const Png& s) {
    return !sounding(s, 0).empty() && !sounding(s, 1).empty() && !sounding(s, 2).empty() &&
           !sounding(s, 9).empty();
  })) << "the song's notes never showed";
  const char* names[16] = {"GrandPno", "FngrBass", "Ensmble1", "SquareLd", "Harp"};
  for (int c = 0; c < 16; c++)
    EXPECT_EQ(label(p, c), c == 9 ? "Standard" : names[c] ? names[c] : "GrandPno") << c;
  for (int c : {5, 8, 15}) EXPECT_EQ(sounding(p, c), "") << "channel " << c + 1;
  run.keys({"Escape"});
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(run.err(), "");
}

}  // namespace
