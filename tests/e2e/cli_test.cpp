// The keyrelay binary as a user runs it: options, messages, exit codes, the settings file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "tests/support/launch.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

// A machine without MIDI or a display: keyrelay runs on the null port.
RunOptions quiet(std::string in = "\x1b") {
  RunOptions o;
  o.in = std::move(in);
  o.env = {{"KEYRELAY_VIDEO", "none"}, {"KEYRELAY_MPU", "none"}, {"DISPLAY", ""},
           {"COM", ""}, {"MPU", ""}, {"BLASTER", ""}};
  return o;
}

RunResult keyrelay(const std::vector<std::string>& args, RunOptions o = quiet()) {
  return runprog(KEYRELAY_BIN, args, o);
}

const char kUsage[] =
    "usage: keyrelay [-cfg file.cfg][-ch #] [-gm][-xg][-gs] [init.mid]\n"
    "-gm\tsend GM reset sysex\n"
    "-gs\tsend GS reset sysex\n"
    "-xg\tsend XG reset sysex\n"
    "-ch #\techo only on channel # (1-16)\n"
    "-cfg file\tload settings and initial values from file.cfg\n"
    "init.mid\tload programs from midi file init.mid (e.g. xg/gs file)\n";

TEST(Cli, VersionAndHelpExitOneAndTouchNothing) {
  for (const char* v : {"-v", "-V", "-VERSION", "-version"}) {
    TempDir d;
    RunOptions o = quiet();
    o.cwd = d.path();
    RunResult r = keyrelay({v, "-cfg", "x.cfg"}, o);
    EXPECT_EQ(r.exitcode, 1) << v;
    EXPECT_TRUE(r.out.rfind("keyrelay by the keyrelay developers (", 0) == 0) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out[r.out.size() - 2], ')');
    EXPECT_EQ(readfile(d / "keyrelay.cfg"), "");  // no settings written
  }
  for (const char* h : {"-h", "-help", "-hints", "-HELP"}) {
    RunResult r = keyrelay({h});
    EXPECT_EQ(r.exitcode, 1) << h;
    EXPECT_EQ(r.out, kUsage) << h;
    EXPECT_EQ(r.err, "");
  }
}

// This machine has no sequencer, server or serial device: a line for each, and no run.
TEST(Cli, ListSaysWhatIsNotThereAndStartsNoRun) {
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
  TempDir d;
  RunOptions o = quiet("");
  o.cwd = d.path();
  o.env.push_back({"JACK_DEFAULT_SERVER", "keyrelay-nobody"});
  RunResult r = keyrelay({"-gm", "--list"}, o);
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("no ALSA sequencer (/dev/snd/seq: No such file or directory)\n"
                        "no JACK server running\n",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(r.out.find('\a'), std::string::npos);     // never ready to echo
  EXPECT_EQ(readfile(d / "keyrelay.cfg"), "");        // nor any settings written
}

// The Linux-style options answer and end before anything of a run: no port, no beep, no
// settings; the file MIDI link would have been sent the voices by any run.
TEST(Cli, LongHelpAndVersionExitZeroWithoutARun) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> says;  // in the output, in this order
  } cases[] = {
      {{"--help"},
       {kUsage, "--list\tlist the MIDI ports keyrelay could join\n", "--help\t", "--version\t",
        "Esc", "K ", "Up, Down", "Left, Right", "R ", "P ", "F12", "KEYRELAY_MPU",
        "KEYRELAY_VIDEO", "KEYRELAY_SCALE", "KEYRELAY_SCREENSHOT", "KEYRELAY_RECORD",
        "KEYRELAY_REALTIME", "keyrelay(1)"}},
      {{"--version"}, {"keyrelay " KEYRELAY_VERSION "\n"}},
      {{"-gm", "-cfg", "x.cfg", "--version", "-bogus"}, {"keyrelay " KEYRELAY_VERSION "\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    TempDir d;
    FifoPeer peer(d);
    RunOptions o = quiet();
    o.cwd = d.path();
    o.env.push_back({"KEYRELAY_MPU", peer.spec()});
    RunResult r = keyrelay(c.args, o);
    EXPECT_EQ(r.exitcode, 0);
    EXPECT_EQ(r.err, "");
    size_t at = 0;
    for (const std::string& s : c.says) {
      size_t found = r.out.find(s, at);
      EXPECT_NE(found, std::string::npos) << s << " in\n" << r.out;
      if (found != std::string::npos) at = found + s.size();
    }
    if (c.says.size() == 1) {
      EXPECT_EQ(r.out, c.says[0]);
    }
    EXPECT_EQ(r.out.find('\a'), std::string::npos);  // no ready beep
    char b;
    EXPECT_EQ(read(peer.fromkr, &b, 1), -1) << "the port was sent something";
    EXPECT_EQ(readfile(d / "keyrelay.cfg"), "");
    EXPECT_EQ(readfile(d / "x.cfg"), "");
  }
  // Written to a full disk, the text is not there, and the exit code says so.
  if (access("/dev/full", W_OK) == 0) {
    for (const char* a : {"--help", "--version"}) {
      Launch l;
      l.args = {a};
      l.out.file = "/dev/full";
      EXPECT_EQ(reap(launch(l), 10000), 1) << a;
    }
  }
}

TEST(Cli, InvalidOptionsAreReportedAndTheRunGoesOn) {
  TempDir d;
  RunOptions o = quiet();
  o.cwd = d.path();
  RunResult r = keyrelay({"-GM", "-c", "-x", "-gmx", "-Chan", "2"}, o);
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_EQ(r.err, "invalid option -GM\ninvalid option -c\ninvalid option -x\n");
  EXPECT_EQ(r.out, "\a");  // the ready beep
}

TEST(Cli, NullPortRunWritesFiftyLineSettings) {
  TempDir d;
  RunOptions o = quiet();
  o.cwd = d.path();
  RunResult r = keyrelay({}, o);
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_EQ(r.err, "");
  std::string cfg = readfile(d / "keyrelay.cfg");
  EXPECT_EQ(std::count(cfg.begin(), cfg.end(), '\n'), 50);
  EXPECT_EQ(cfg.rfind("MidiSpec=GM\nMSBank1=0\n", 0), 0u);
  EXPECT_NE(cfg.find("\nKeyLayout=1\n"), std::string::npos);  // the piano layout
}

TEST(Cli, SettingsReadBackAndMidiSpecReplacesTheFlags) {
  TempDir d;
  {
    std::ofstream f(d / "a.cfg");
    f << "MidiSpec=XG\nProgram3=42\nKeyLayout=1\nbogus\n";
  }
  RunOptions o = quiet();
  o.cwd = d.path();
  RunResult r = keyrelay({"-gm", "-cfg", "a.cfg"}, o);
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_EQ(r.err,
            "a.cfg: Illegal line bogus\na.cfg says MidiSpec=XG; -gm not used\n"
            "a.cfg: lines it could not read are kept in a.cfg~\n");
  std::string cfg = readfile(d / "a.cfg");
  EXPECT_EQ(cfg.rfind("MidiSpec=XG\n", 0), 0u);
  EXPECT_NE(cfg.find("\nMSBank10=127\n"), std::string::npos);
  EXPECT_NE(cfg.find("\nProgram3=42\n"), std::string::npos);
  EXPECT_NE(cfg.find("\nKeyLayout=1\n"), std::string::npos);
  EXPECT_EQ(readfile(d / "keyrelay.cfg"), "");  // written to the -cfg name only
}

TEST(Cli, ChannelAndCfgArguments) {
  // -ch and -cfg consume their argument; a trailing -cfg is ignored. A -ch without a channel
  // 1-16 is reported, naming the option itself when no value follows it.
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-ch", "3", "-ch", "10"}, ""},
      {{"-ch", "0"}, "invalid channel 0\n"},
      {{"-ch", "abc"}, "invalid channel abc\n"},
      {{"-ch"}, "invalid channel -ch\n"},
      {{"-cfg"}, ""},
      {{"-ch", "99999999999999999999"}, "invalid channel 99999999999999999999\n"},
      {{"-channel", " +7"}, ""},
      {{"-Chan", "-3", "-ch", "16"}, "invalid channel -3\n"},
  };
  for (const auto& c : cases) {
    TempDir d;
    RunOptions o = quiet();
    o.cwd = d.path();
    RunResult r = keyrelay(c.args, o);
    EXPECT_EQ(r.exitcode, 0) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  // The scan stops at the init file name: the -gm after it is never seen.
  TempDir d;
  RunOptions o = quiet();
  o.cwd = d.path();
  RunResult r = keyrelay({"song.mid", "-GM"}, o);
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_EQ(r.err, "keyrelay: song.mid: No such file or directory; the init file is not played\n");
}

// A value the run does not take is said once, in one line that names the program and what
// was given, and the run goes on without it.
TEST(Cli, ValuesNotTakenAreSaidOnceAndTheRunGoesOn) {
  const struct {
    Env env;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{{"KEYRELAY_VIDEO", "termnial"}},
       {},
       "keyrelay: KEYRELAY_VIDEO=termnial: not window, terminal or none; ignored\n"},
      {{{"KEYRELAY_VIDEO", "Terminal"}},
       {},
       "keyrelay: KEYRELAY_VIDEO=Terminal: not window, terminal or none; ignored\n"},
      {{{"KEYRELAY_SCALE", "0"}},
       {},
       "keyrelay: KEYRELAY_SCALE=0: not a whole number from 1 to 16; ignored\n"},
      {{{"KEYRELAY_SCALE", "abc"}},
       {},
       "keyrelay: KEYRELAY_SCALE=abc: not a whole number from 1 to 16; ignored\n"},
      {{{"KEYRELAY_SCALE", "2x"}},
       {},
       "keyrelay: KEYRELAY_SCALE=2x: not a whole number from 1 to 16; ignored\n"},
      {{{"KEYRELAY_SCALE", "17"}},
       {},
       "keyrelay: KEYRELAY_SCALE=17: not a whole number from 1 to 16; ignored\n"},
      {{{"KEYRELAY_SCALE", "16"}, {"KEYRELAY_VIDEO", "none"}}, {}, ""},
      {{},
       {"nosuch.mid"},
       "keyrelay: nosuch.mid: No such file or directory; the init file is not played\n"},
      {{},
       {"-gs", "song.txt"},
       "keyrelay: song.txt: not a MIDI file (missing midi header MThd); the init file is not "
       "played\n"},
      {{{"KEYRELAY_SCREENSHOT", "/nonexistent/x.png"}},
       {},
       "keyrelay: KEYRELAY_SCREENSHOT=/nonexistent/x.png: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    TempDir d;
    std::ofstream(d / "song.txt") << "a song, in words\n";
    RunOptions o = quiet();
    o.cwd = d.path();
    o.env.insert(o.env.end(), c.env.begin(), c.env.end());
    RunResult r = keyrelay(c.args, o);
    EXPECT_EQ(r.exitcode, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "\a");  // the run went on to the echo
    std::string cfg = readfile(d / "keyrelay.cfg");
    EXPECT_EQ(std::count(cfg.begin(), cfg.end(), '\n'), 50);
  }
}

TEST(Cli, SignalsEndTheRunLikeEsc) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir d;
    LiveRun run({}, {{"KEYRELAY_MPU", "none"}}, d.path());  // no Esc comes from stdin
    ASSERT_TRUE(run.waitready());
    run.signal(sig);
    EXPECT_EQ(run.wait(10000), 0) << readfile(d / "stderr");
    std::string cfg = readfile(d / "keyrelay.cfg");
    EXPECT_EQ(std::count(cfg.begin(), cfg.end(), '\n'), 50);
  }
}

TEST(Cli, EndOfPipedStdinIsNotAKey) {
  TempDir d;
  FifoPeer peer(d);
  LiveRun run({}, {{"KEYRELAY_MPU", peer.spec()}}, d.path());
  ASSERT_TRUE(run.waitready());
  run.type("k");
  run.closekeys();
  // Notes sent after the end of the keys still come back, twice over, so the run went on
  // past it; only then does a signal end it.
  const std::string note = "\x90\x3c\x40";
  EXPECT_EQ(peer.roundtrip(note, 128 + 3).substr(128), note);  // after the 16 voices
  EXPECT_EQ(peer.roundtrip(note, 3), note);
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(10000), 0);
  EXPECT_NE(readfile(d / "keyrelay.cfg").find("KeyLayout=0"), std::string::npos) << "k was read";
}

}  // namespace
