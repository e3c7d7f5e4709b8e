// keyrelay echoing live MIDI through each emulated card, with the far side of the link in the
// test: a FIFO pair behind the MPU-401 and the Sound Blaster, a pty standing for a serial
// synthesiser on COM1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/livebytes.h"
#include "tests/support/liverun.h"
#include "tests/support/rtallowed.h"
#include "tests/support/runprog.h"

namespace {

using Bytes = std::string;

const Bytes kGmReset = bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
const Bytes kXgReset = bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});

// The voices of the 16 channels as the run sends them, drum bank on channel 10 after an XG
// reset.
Bytes voices(bool xg) {
  Bytes b;
  for (int c = 0; c < 16; c++)
    b += bytes({0xB0 + c, 0x00, (xg && c == 9) ? 127 : 0, 0xB0 + c, 0x20, 0, 0xC0 + c, 0});
  return b;
}

// A played stream: running status, bank selects, real-time bytes, a system-exclusive
// message, a note off with velocity, a program change, pitch-bend and a second channel.
const Bytes kPlayed = bytes({0x90, 0x3C, 0x64, 0x3E, 0x64, 0xB0, 0x00, 0x05, 0xF8, 0xB0, 0x20,
                             0x01, 0xB0, 0x07, 0x64, 0xFE, 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00,
                             0x7E, 0x00, 0xF7, 0x80, 0x3C, 0x40, 0xC3, 0x05, 0xE0, 0x00, 0x40,
                             0x91, 0x40, 0x40, 0x90, 0x3C, 0x00});
// Its echo on all channels, and with -ch 1.
const Bytes kEchoAll = bytes({0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64, 0xB0, 0x07, 0x64, 0x80, 0x3C,
                              0x00, 0xC3, 0x05, 0xE0, 0x00, 0x40, 0x91, 0x40, 0x40, 0x90, 0x3C,
                              0x00});
const Bytes kEchoCh1 = bytes({0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64, 0xB0, 0x07, 0x64, 0x80, 0x3C,
                              0x00, 0xE0, 0x00, 0x40, 0x90, 0x3C, 0x00});

struct Case {
  std::vector<std::string> args;
  Bytes setup, echo;
};
const Case kCases[] = {
    {{"-gm", "-xg"}, kGmReset + kXgReset + voices(true), kEchoAll},
    {{"-ch", "1"}, voices(false), kEchoCh1},
};

// Plays the stream once the set-up has arrived, checks both, then ends the run with Esc.
void echocheck(LiveRun& run, int tokr, int fromkr, const Case& c, const TempDir& d) {
  Bytes setup = readbytes(fromkr, c.setup.size());
  EXPECT_EQ(hex(setup), hex(c.setup));
  ASSERT_EQ(write(tokr, kPlayed.data(), kPlayed.size()), ssize_t(kPlayed.size()));
  Bytes echo = readbytes(fromkr, c.echo.size());
  EXPECT_EQ(hex(echo), hex(c.echo));
  run.type("\x1b");
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(readfile(d / "stderr"), "");
  EXPECT_EQ(readfile(d / "stdout"), "\a");
}

TEST(LiveEcho, ThroughTheMpu401) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    TempDir d;
    FifoPeer peer(d);
    LiveRun run(c.args, {{"KEYRELAY_MPU", peer.spec()}}, d.path());
    echocheck(run, peer.tokr, peer.fromkr, c, d);
  }
}

TEST(LiveEcho, PollsAtRealTimePriorityUnlessTurnedOff) {
  if (!rtallowed()) GTEST_SKIP() << "no real-time priority for this process";
  struct Case {
    const char* value;
    int policy;
  } cases[] = {{"", SCHED_FIFO}, {"on", SCHED_FIFO}, {"0", SCHED_OTHER}, {"off", SCHED_OTHER}};
  const Bytes note = bytes({0x90, 0x3C, 0x64});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    TempDir d;
    FifoPeer peer(d);
    LiveRun run({}, {{"KEYRELAY_MPU", peer.spec()}, {"KEYRELAY_REALTIME", c.value}}, d.path());
    ASSERT_TRUE(run.waitready());
    // An echo shows the run is past its start, where the priority is taken.
    EXPECT_EQ(hex(readbytes(peer.fromkr, voices(false).size(), 5000, 0)), hex(voices(false)));
    EXPECT_EQ(hex(peer.roundtrip(note, note.size())), hex(note));
    // The process id is the main thread's, which polls the ports.
    EXPECT_EQ(sched_getscheduler(run.pid()) & ~SCHED_RESET_ON_FORK, c.policy);
    run.type("\x1b");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(readfile(d / "stderr"), "");
  }
}

TEST(LiveEcho, ThroughTheSoundBlaster) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    TempDir d;
    FifoPeer peer(d);
    LiveRun run(c.args,
                {{"BLASTER", "A240 I5 D1 T6"}, {"KEYRELAY_SB", peer.spec()},
                 {"KEYRELAY_MPU", "none"}},
                d.path());
    echocheck(run, peer.tokr, peer.fromkr, c, d);
  }
}

TEST(LiveEcho, ThroughASerialSynthOnCom1) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    TempDir d;
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    std::string path = ttyname(slave);
    LiveRun run(c.args, {{"COM", "1"}, {"KEYRELAY_COM1", "tty:" + path}, {"KEYRELAY_MPU", "none"}},
                d.path());
    Bytes setup = readbytes(master, c.setup.size());
    EXPECT_EQ(hex(setup), hex(c.setup));
    // The UART's divisor 3 is on the line: 38400 bit/s.
    tcgetattr(slave, &t);
    EXPECT_EQ(cfgetospeed(&t), B38400);
    ASSERT_EQ(write(master, kPlayed.data(), kPlayed.size()), ssize_t(kPlayed.size()));
    Bytes echo = readbytes(master, c.echo.size());
    EXPECT_EQ(hex(echo), hex(c.echo));
    run.type("\x1b");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(readfile(d / "stderr"), "");
    close(master);
    close(slave);
  }
}

TEST(LiveEcho, MidiSpecFromTheSettingsFileChoosesTheReset) {
  TempDir d;
  {
    std::ofstream f(d / "a.cfg");
    f << "MidiSpec=XG\n";
  }
  FifoPeer peer(d);
  LiveRun run({"-gm", "-cfg", "a.cfg"}, {{"KEYRELAY_MPU", peer.spec()}}, d.path());
  Bytes want = kXgReset + voices(true);
  Bytes setup = readbytes(peer.fromkr, want.size());
  EXPECT_EQ(hex(setup), hex(want));
  run.type("\x1b");
  EXPECT_EQ(run.wait(), 0);
}

TEST(MachineConfig, NamedLinksThatCannotOpenSayWhyInOneLine) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string line;
  } cases[] = {
      {{{"KEYRELAY_MPU", "seq"}},
       "keyrelay: KEYRELAY_MPU=seq: no ALSA sequencer reachable (/dev/snd/seq cannot be "
       "opened)\n"},
      {{{"KEYRELAY_MPU", "fifo:in=/nonexistent/in,out=/tmp/x"}},
       "keyrelay: KEYRELAY_MPU=fifo:in=/nonexistent/in,out=/tmp/x: /nonexistent/in: No such "
       "file or directory\n"},
      {{{"KEYRELAY_COM2", "tty:/dev/null"}, {"COM", "2"}, {"KEYRELAY_MPU", "none"}},
       "keyrelay: KEYRELAY_COM2=tty:/dev/null: /dev/null: not a terminal\n"},
      {{{"BLASTER", "A220"}, {"KEYRELAY_SB", "wire"}, {"KEYRELAY_MPU", "none"}},
       "keyrelay: KEYRELAY_SB=wire: unknown kind of link (seq, tty, fifo, song or none)\n"},
      {{{"KEYRELAY_MPU", "song:/nonexistent/a.mid"}},
       "keyrelay: KEYRELAY_MPU=song:/nonexistent/a.mid: /nonexistent/a.mid: No such file or "
       "directory\n"},
      {{{"KEYRELAY_MPU", "seq:jack"}, {"JACK_DEFAULT_SERVER", "keyrelay-nobody-here"}},
       "keyrelay: KEYRELAY_MPU=seq:jack: no JACK server reachable\n"},
      // A card address whose ports would run past the last one of the bus.
      {{{"BLASTER", "AFFFF"}, {"KEYRELAY_SB", "fifo:in=/dev/null,out=/dev/null"},
        {"KEYRELAY_MPU", "none"}},
       "keyrelay: BLASTER=AFFFF: no card of 16 ports fits at 0xFFFF, past the last I/O port "
       "0xFFFF; KEYRELAY_SB is left out\n"},
      {{{"MPU", "FFFF"}, {"KEYRELAY_MPU", "fifo:in=/dev/null,out=/dev/null"}},
       "keyrelay: MPU=FFFF: no card of 2 ports fits at 0xFFFF, past the last I/O port 0xFFFF; "
       "KEYRELAY_MPU is left out\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir d;
    RunOptions o;
    o.in = "\x1b";
    o.cwd = d.path();
    for (const char* v : kMachineVars) o.env.push_back({v, ""});
    o.env.push_back({"KEYRELAY_VIDEO", "none"});
    for (auto& e : c.env) o.env.push_back(e);
    RunResult r = runprog(KEYRELAY_BIN, {}, o);
    EXPECT_EQ(r.exitcode, 0);
    EXPECT_EQ(r.err, c.line);
    EXPECT_EQ(r.out, "\a");  // and the run goes on, on the null port
  }
}

TEST(MachineConfig, NothingConfiguredSaysOnceWhyThereIsNoPort) {
  // No sequencer on this machine and nothing named: the null port, and one line that says why
  // and what to try.
  TempDir d;
  RunOptions o;
  o.in = "\x1b";
  o.cwd = d.path();
  for (const char* v : kMachineVars) o.env.push_back({v, ""});
  o.env.push_back({"KEYRELAY_VIDEO", "none"});
  o.env.push_back({"BLASTER", "A220 I5"});  // a card with no link behind it
  o.env.push_back({"JACK_DEFAULT_SERVER", "keyrelay-nobody-here"});
  RunResult r = runprog(KEYRELAY_BIN, {}, o);
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_EQ(r.err,
            "keyrelay: no MIDI port: no ALSA sequencer here (/dev/snd/seq), no JACK server, and "
            "nothing named in KEYRELAY_MPU; keyrelay --list shows the ports it could join, "
            "KEYRELAY_MPU='seq:in=KEYBOARD,out=synth' plays a keyboard on the built-in "
            "synthesiser, scripts/demo (in the sources) plays a song without MIDI\n");
  EXPECT_EQ(r.out, "\a");
}

}  // namespace
