// Voices as a user sets them: the resets and voices sent at start, stepping through the GS and
// XG banks and kits from the PC keyboard (the bytes on the wire, the name on the screen), the
// settings file that brings them back on the next run, and an init file's progress and banks.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/user/frame.h"
#include "tests/e2e/user/userrun.h"
#include "tests/midi/smfbuild.h"
#include "tests/support/livebytes.h"

namespace {

using namespace frame;
using UserVoices = UserTest;

const std::string kGmReset = bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
const std::string kGsReset =
    bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
const std::string kXgReset = bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});

// The voice message of one channel.
std::string voice(int c, int msb, int lsb, int program) {
  return bytes({0xB0 + c, 0x00, msb, 0xB0 + c, 0x20, lsb, 0xC0 + c, program});
}

// The value of a settings file's line key=value; "?" when there is no such line.
std::string setting(const std::string& cfg, const std::string& key) {
  const std::string text = "\n" + cfg;
  size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "?";
  at += key.size() + 2;
  return text.substr(at, text.find('\n', at) - at);
}

TEST_F(UserVoices, TheResetsAtStart) {
  const struct {
    std::vector<std::string> args;
    std::string wire, drums, spec;
  } cases[] = {
      {{"-gm"}, kGmReset + voices(), "GM Drums", "GM"},
      // The reset alone leaves the voices as they were: drum kit 0 in bank 0 on channel 10.
      {{"-gs"}, kGsReset + voices(), "Standard", "GS"},
      {{"-xg"}, kXgReset + voices({{9, 127, 0, 0}}), "Standard", "XG"},
      // All three in their fixed order, whatever the command line's: the last one rules.
      {{"-xg", "-gs", "-gm"},
       kGmReset + kGsReset + kXgReset + voices({{9, 127, 0, 0}}),
       "Standard",
       "XG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " (" + std::to_string(c.args.size()) + " flags)");
    TempDir d;
    FifoPeer peer(d);
    UserRun run(d, c.args, {{"KEYRELAY_MPU", peer.spec()}});
    ASSERT_TRUE(run.waitready()) << run.err();
    EXPECT_EQ(hex(readn(peer.fromkr, c.wire.size(), 5000)), hex(c.wire));
    Png p;
    ASSERT_TRUE(run.shot(p));
    EXPECT_EQ(label(p, 0), "GrandPno");
    EXPECT_EQ(label(p, 9), c.drums);
    run.keys({"Escape"});
    EXPECT_EQ(run.wait(), 0) << run.err();
    std::string cfg = readfile(d / "keyrelay.cfg");
    EXPECT_EQ(setting(cfg, "MidiSpec"), c.spec);
    EXPECT_EQ(setting(cfg, "MSBank10"), c.spec == "XG" ? "127" : "0");
    EXPECT_EQ(setting(cfg, "LSBank10"), "0");
  }
}

// A press of keys and what it brings: the bytes on the wire, the selected label.
struct Step {
  std::vector<std::string> keys;
  std::string wire;
  int channel;
  std::string name;
};

// Up eight times from channel 1: none, then 16, 15 ... 10.
const std::vector<std::string> kToChannel10 = {"Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up"};
std::vector<std::string> with(std::vector<std::string> a, const std::string& k) {
  a.push_back(k);
  return a;
}

// Each standard's steps from channel 1's piano and channel 10's first kit, the settings they
// leave and what a run with -cfg shows and sends from them.
TEST_F(UserVoices, SteppingAndTheSettingsOfTheNextRun) {
  const struct {
    const char* spec;
    const char* flag;
    std::string reset;
    LiveVoice drums;  // channel 10 after the reset
    std::vector<Step> steps;
    std::vector<LiveVoice> left;  // what the steps leave, for the settings file
    std::string name1, name10;    // their names
  } cases[] = {
      {"GS",
       "-gs",
       kGsReset,
       {9, 0, 0, 0},
       {
           {{"Down", "Right"}, voice(0, 8, 0, 0), 0, "GrndPnoK"},
           {{"Right"}, voice(0, 16, 0, 0), 0, "MelloGrP"},
           {{"Right"}, voice(0, 126, 0, 0), 0, "A-Piano1"},
           {{"Right"}, voice(0, 127, 0, 0), 0, "a.piano1"},
           {{"Right"}, voice(0, 0, 0, 0), 0, "GrandPno"},   // round to bank 0
           {{"Left"}, voice(0, 127, 0, 0), 0, "a.piano1"},  // and back down from 0 to 127
           {with(kToChannel10, "Right"), voice(9, 0, 0, 8), 9, "Room"},
           {{"Right"}, voice(9, 0, 0, 16), 9, "Power"},
           {{"Left"}, voice(9, 0, 0, 8), 9, "Room"},
       },
       {{0, 127, 0, 0}, {9, 0, 0, 8}},
       "a.piano1",
       "Room"},
      {"XG",
       "-xg",
       kXgReset,
       {9, 127, 0, 0},
       {
           {{"Down", "Right"}, voice(0, 0, 1, 0), 0, "GrndPnoK"},
           {{"Right"}, voice(0, 0, 18, 0), 0, "MelloGrP"},
           {{"Right"}, voice(0, 0, 40, 0), 0, "PianoStr"},
           {{"Right"}, voice(0, 0, 41, 0), 0, "Dream"},
           {{"Right"}, voice(0, 0, 0, 0), 0, "GrandPno"},
           {{"Left"}, voice(0, 0, 41, 0), 0, "Dream"},
           {with(kToChannel10, "Right"), voice(9, 127, 0, 1), 9, "Standrd2"},
           {{"Left"}, voice(9, 127, 0, 0), 9, "Standard"},
           {{"Left"}, voice(9, 127, 0, 48), 9, "Classic"},  // down from 0: the last kit
       },
       {{0, 0, 41, 0}, {9, 127, 0, 48}},
       "Dream",
       "Classic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    TempDir d;
    FifoPeer peer(d);
    {
      UserRun run(d, {c.flag}, {{"KEYRELAY_MPU", peer.spec()}});
      ASSERT_TRUE(run.waitready()) << run.err();
      std::string setup = c.reset + voices({c.drums});
      ASSERT_EQ(hex(readn(peer.fromkr, setup.size(), 5000)), hex(setup));
      for (const Step& s : c.steps) {
        SCOPED_TRACE(s.name);
        run.keys(s.keys);
        // The voice goes out before its label is drawn, so the shot after it shows the name.
        EXPECT_EQ(hex(readn(peer.fromkr, s.wire.size(), 10000)), hex(s.wire));
        Png p;
        ASSERT_TRUE(run.shot(p));
        EXPECT_EQ(label(p, s.channel, true), s.name);
      }
      run.keys({"Escape"});
      EXPECT_EQ(run.wait(), 0) << run.err();
    }
    std::string cfg = readfile(d / "keyrelay.cfg");
    EXPECT_EQ(setting(cfg, "MidiSpec"), c.spec) << cfg;
    for (const LiveVoice& v : c.left) {
      std::string n = std::to_string(v.channel + 1);
      EXPECT_EQ(setting(cfg, "MSBank" + n), std::to_string(v.msb)) << n;
      EXPECT_EQ(setting(cfg, "LSBank" + n), std::to_string(v.lsb)) << n;
      EXPECT_EQ(setting(cfg, "Program" + n), std::to_string(v.program)) << n;
    }

    // The next run from those settings: the reset of the standard in force, the stepped voices.
    UserRun next(d, {"-cfg", "keyrelay.cfg"}, {{"KEYRELAY_MPU", peer.spec()}});
    ASSERT_TRUE(next.waitready()) << next.err();
    std::string setup = c.reset + voices({c.left[0], c.left[1]});
    EXPECT_EQ(hex(readn(peer.fromkr, setup.size(), 5000)), hex(setup));
    Png p;
    ASSERT_TRUE(next.shot(p));
    EXPECT_EQ(label(p, 0), c.name1);
    EXPECT_EQ(label(p, 9), c.name10);
    next.keys({"Escape"});
    EXPECT_EQ(next.wait(), 0) << next.err();
    EXPECT_EQ(readfile(d / "keyrelay.cfg"), cfg) << "the same settings written back";
  }
}

// Under GM the arrows step nothing: only the selection moves. K's layout is kept too.
TEST_F(UserVoices, UnderGmNothingStepsAndTheLayoutIsKept) {
  TempDir d;
  FifoPeer peer(d);
  {
    UserRun run(d, {}, {{"KEYRELAY_MPU", peer.spec()}});
    ASSERT_TRUE(run.waitready()) << run.err();
    ASSERT_EQ(hex(readn(peer.fromkr, 128, 5000)), hex(voices()));
    // Down last: once channel 2 shows selected, the keys before it have been taken.
    run.keys({"Down", "Right", "Left", "Right", "k", "Down"});
    Png p;
    ASSERT_TRUE(run.shotuntil(p, [](const Png& s) { return label(s, 1, true) == "GrandPno"; }));
    EXPECT_EQ(label(p, 0), "GrandPno");
    EXPECT_EQ(at(p, 68, rowy(0)), kBlack) << "the bar layout: no idle piano keys";
    const std::string note = bytes({0x90, 60, 100});
    EXPECT_EQ(hex(roundtrip(peer, note, 3)), hex(note)) << "nothing was sent before the note";
    run.keys({"Escape"});
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(hex(readn(peer.fromkr, 3)), hex(bytes({0x80, 60, 0}))) << "its note off at the end";
  }
  std::string cfg = readfile(d / "keyrelay.cfg");
  EXPECT_EQ(std::count(cfg.begin(), cfg.end(), '\n'), 50);
  EXPECT_EQ(setting(cfg, "MSBank1"), "0");
  EXPECT_EQ(setting(cfg, "KeyLayout"), "0");

  UserRun next(d, {"-cfg", "keyrelay.cfg"}, {{"KEYRELAY_MPU", peer.spec()}});
  ASSERT_TRUE(next.waitready()) << next.err();
  const std::string setup = kGmReset + voices();  // MidiSpec=GM asks for the GM reset
  EXPECT_EQ(hex(readn(peer.fromkr, setup.size(), 5000)), hex(setup));
  const std::string note = bytes({0x90, 60, 127});
  EXPECT_EQ(hex(roundtrip(peer, note, 3)), hex(note));
  Png p;
  ASSERT_TRUE(next.shot(p));
  EXPECT_EQ(bar(p, 0, 60), 191) << "the run starts in the bar layout";
  EXPECT_EQ(at(p, 68, rowy(1)), kBlack);
  next.keys({"Escape"});
  EXPECT_EQ(next.wait(), 0) << next.err();
}

// An init file: a GS set-up with banks and programs, then a long run of paced system-exclusive
// messages. While it plays, the screen shows its progress and the labels of its banks; Esc
// ends it there, and the echo run starts with the screen cleared and the same voices.
TEST_F(UserVoices, AnInitFileShowsItsProgressAndItsBanks) {
  TempDir d;
  Bytes track = cat({
      {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},  // a millisecond a tick
      {0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},  // GS reset
      {0x00, 0xB1, 0x00, 0x01, 0x00, 0xC1, 0x30},  // channel 2: bank 1, program 48, SlowStr
      {0x00, 0xB4, 0x00, 0x08},                    // channel 5: bank 8, GrndPnoK
      {0x00, 0xC9, 0x08},                          // channel 10: kit 8, Room
  });
  // 400 reverb settings 100 ms apart: each waits its 25 ms, ten seconds in all.
  for (int i = 0; i < 400; i++)
    track.insert(track.end(), {0x64, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30,
                               uint8_t(i % 8), uint8_t(0x0F - i % 8), 0xF7});
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  Bytes file = smf({track}, 0, 1000);
  std::ofstream(d / "init.mid", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

  FifoPeer peer(d);
  UserRun run(d, {"init.mid"}, {{"KEYRELAY_MPU", peer.spec()}});
  ASSERT_TRUE(run.findwindow());
  // The reset and its voices, the file's banks and programs, then the first paced message.
  const std::string before =
      kGsReset + voices() + bytes({0xB1, 0x00, 0x01, 0xC1, 0x30, 0xB4, 0x00, 0x08, 0xC9, 0x08}) +
      bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x00, 0x0F, 0xF7});
  EXPECT_EQ(hex(readn(peer.fromkr, before.size(), 10000)), hex(before));

  Png p;
  ASSERT_TRUE(run.shot(p));
  std::string progress = text(p, 100, 100, 11);
  EXPECT_EQ(progress.rfind("init...", 0), 0u) << progress;
  int percent = std::atoi(progress.c_str() + 7);
  EXPECT_EQ(progress, "init..." + std::to_string(percent) + "%");
  EXPECT_LT(percent, 100);
  EXPECT_EQ(label(p, 0), "GrandPno");
  EXPECT_EQ(label(p, 1), "SlowStr");
  EXPECT_EQ(label(p, 4), "GrndPnoK");
  EXPECT_EQ(label(p, 9), "Room");

  run.keys({"Escape"});
  ASSERT_TRUE(run.waitready(20000)) << run.err();
  // A program change is echoed but not taken: the init file's voices stay. Before its echo,
  // the paced messages sent until Esc, each with the voices, then the voices of the run.
  const std::string played = bytes({0xC1, 0x05, 0x91, 60, 127});
  const std::string voicesnow = voices({{1, 1, 0, 48}, {4, 8, 0, 0}, {9, 0, 0, 8}});
  ASSERT_EQ(write(peer.tokr, played.data(), played.size()), ssize_t(played.size()));
  std::string wire = readuntil(peer.fromkr, voicesnow + played);
  ASSERT_GE(wire.size(), voicesnow.size() + played.size()) << hex(wire);
  EXPECT_EQ(hex(wire.substr(wire.size() - voicesnow.size() - played.size())),
            hex(voicesnow + played));
  EXPECT_LT(wire.size(), 399 * (11 + voicesnow.size())) << "Esc did not end the file";
  ASSERT_TRUE(run.shot(p));
  // The progress is cleared: the piano's keys are where it was.
  EXPECT_EQ(text(p, 100, 100, 11).find("init"), std::string::npos) << text(p, 100, 100, 11);
  EXPECT_EQ(key(p, 10, 19), kWhite) << "an idle key under the text";
  EXPECT_EQ(label(p, 1), "SlowStr");
  EXPECT_EQ(label(p, 4), "GrndPnoK");
  EXPECT_EQ(label(p, 9), "Room");
  EXPECT_EQ(key(p, 1, 60), 191);

  run.keys({"Escape"});
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(run.err(), "");
  std::string cfg = readfile(d / "keyrelay.cfg");
  EXPECT_EQ(setting(cfg, "MidiSpec"), "GS");
  EXPECT_EQ(setting(cfg, "MSBank2"), "1");
  EXPECT_EQ(setting(cfg, "Program2"), "48");
  EXPECT_EQ(setting(cfg, "MSBank5"), "8");
  EXPECT_EQ(setting(cfg, "Program10"), "8");
}

}  // namespace
