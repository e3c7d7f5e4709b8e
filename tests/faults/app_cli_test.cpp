// The command line through the real binary, with a FIFO pair behind the MPU-401 to see
// what the options do to the echo.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/launch.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

const size_t kVoices = 16 * 8;  // the bank and program of each channel, sent before the echo

std::string bytes(std::initializer_list<int> v) {
  std::string b;
  for (int x : v) b += char(x);
  return b;
}

// A -ch that names no channel 1-16 is reported and otherwise ignored; with none left, every
// channel is echoed.
TEST(AppCliFaults, UnusableChannelOptionsAreReportedAndEveryChannelIsEchoed) {
  TempDir d;
  FifoPeer peer(d);
  LiveRun run({"-ch", "0", "-channel", "17", "-ch", "x", "-ch"}, {{"KEYRELAY_MPU", peer.spec()}},
              d.path());
  ASSERT_TRUE(run.waitready());
  EXPECT_EQ(readfile(d / "stderr"),
            "invalid channel 0\ninvalid channel 17\ninvalid channel x\ninvalid channel -ch\n");
  ASSERT_EQ(readbytes(peer.fromkr, kVoices, 5000, 0).size(), kVoices);
  const std::string notes = bytes({0x90, 0x3C, 0x40, 0x9F, 0x3C, 0x40, 0x80, 0x3C, 0x00,
                                   0x8F, 0x3C, 0x00});
  EXPECT_EQ(peer.roundtrip(notes, notes.size()), notes);
  run.type("\x1b");
  EXPECT_EQ(run.wait(10000), 0);
}

// An init file that is not a regular file is not played: a FIFO without a writer would hold
// the start, and the run must go on with its keys.
TEST(AppCliFaults, InitFileThatIsNotARegularFileIsRefusedAndTheRunGoesOn) {
  for (const char* kind : {"fifo", "directory"}) {
    SCOPED_TRACE(kind);
    TempDir d;
    const std::string init = d / "init.mid";
    if (std::string(kind) == "fifo")
      ASSERT_EQ(mkfifo(init.c_str(), 0600), 0);
    else
      ASSERT_EQ(mkdir(init.c_str(), 0700), 0);
    FifoPeer peer(d);
    LiveRun run({"init.mid"}, {{"KEYRELAY_MPU", peer.spec()}}, d.path());
    ASSERT_TRUE(run.waitready());
    ASSERT_EQ(readbytes(peer.fromkr, kVoices, 5000, 0).size(), kVoices);
    EXPECT_EQ(readfile(d / "stderr"),
              "keyrelay: init.mid: not a regular file; the init file is not played\n");
    const std::string note = bytes({0x90, 0x3C, 0x40});
    EXPECT_EQ(peer.roundtrip(note, note.size()), note);
    run.type("\x1b");
    EXPECT_EQ(run.wait(10000), 0);
  }
}

}  // namespace

namespace {

// Started with its standard streams closed, as a service manager or a careless script may
// start it: nothing of its own lands on them, so one SIGTERM ends the run as Esc does.
TEST(AppCliFaults, ClosedStandardStreamsAreNoKeyboardAndOneSigtermEndsTheRun) {
  for (int closed : {0, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed));
    TempDir d;
    Launch l;
    l.env = {{"KEYRELAY_VIDEO", "none"}, {"KEYRELAY_MPU", "none"}};
    l.cwd = d.path();
    l.out.file = d / "stdout";
    l.err.file = d / "stderr";
    l.beforeexec = [closed] { close(closed); };
    Child run;
    ASSERT_TRUE(run.start(l));
    // Set up and reading: its beep.
    ASSERT_TRUE(waituntil(
        [&] { return run.exited() || readfile(d / "stdout").find('\a') != std::string::npos; },
        10000));
    ASSERT_FALSE(run.exited()) << readfile(d / "stderr");
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(3000), 0) << readfile(d / "stderr");
    struct stat st;
    EXPECT_EQ(stat((d / "keyrelay.cfg").c_str(), &st), 0) << "the settings were not written";
  }
}

}  // namespace

namespace {

// A settings file's MidiSpec wins over -gm, -gs or -xg, as it always has: the one it leaves out
// is said once, so that the reset does not seem lost.
TEST(AppCliFaults, ASettingsFileThatOverridesTheResetAskedForSaysSo) {
  TempDir d;
  std::ofstream(d / "demo.cfg") << "MidiSpec=GM\n";
  LiveRun run({"-gs", "-cfg", "demo.cfg"}, {{"KEYRELAY_MPU", "none"}}, d.path());
  ASSERT_TRUE(run.waitready()) << readfile(d / "stderr");
  run.type("\x1b");
  EXPECT_EQ(run.wait(5000), 0);
  EXPECT_EQ(readfile(d / "stderr"), "demo.cfg says MidiSpec=GM; -gs not used\n");
}

}  // namespace
