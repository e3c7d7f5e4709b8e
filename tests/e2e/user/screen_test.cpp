// What the screen shows of live MIDI: notes and their velocities in the piano and the bar
// layout, a bend, the channels that -ch leaves out, the heartbeat under active sensing; and
// the window showing the same frame as the screenshots.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/e2e/user/frame.h"
#include "tests/e2e/user/userrun.h"
#include "tests/support/livebytes.h"

namespace {

using namespace frame;
using UserScreen = UserTest;

const std::string kGsReset =
    bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});

// A pixel as it is seen: its palette entry's colour, 0xRRGGBB.
uint32_t rgb(const Png& p, int x, int y) {
  const png_color& c = p.palette[size_t(at(p, x, y))];
  return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

bool black(const Png& p, int x, int y) { return rgb(p, x, y) == 0; }

// "" when b looks the same as a from column x0 on, else the first pixel that does not.
std::string samelook(const Png& a, const Png& b, int x0 = 0) {
  for (int y = 0; y < 200; y++)
    for (int x = x0; x < 320; x++)
      if (rgb(a, x, y) != rgb(b, x, y))
        return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(rgb(b, x, y)) +
               " instead of " + std::to_string(rgb(a, x, y));
  return "";
}

// True when the window shows every pixel of the frame p in its colour.
bool windowshows(const UserRun& run, const Png& p, std::string& diff, int ms = 10000) {
  WindowView v(run.display(), run.window());
  return waituntil(
      [&] {
        if (!v.grab()) return false;
        diff.clear();
        for (int y = 0; y < 200 && diff.empty(); y++)
          for (int x = 0; x < 320 && diff.empty(); x++) {
            uint32_t want = rgb(p, x, y);
            if (v.framepixel(x, y) != want)
              diff = std::to_string(x) + "," + std::to_string(y) + ": " +
                     std::to_string(v.framepixel(x, y)) + " instead of " + std::to_string(want);
          }
        return diff.empty();
      },
      ms, 5);
}

TEST_F(UserScreen, NotesVelocitiesAndABendInBothLayouts) {
  TempDir d;
  FifoPeer peer(d);
  UserRun run(d, {"-gs"}, {{"KEYRELAY_MPU", peer.spec()}});
  ASSERT_TRUE(run.waitready()) << run.err();
  EXPECT_TRUE(run.terminalraw());
  const std::string setup = kGsReset + voices();
  EXPECT_EQ(hex(readn(peer.fromkr, setup.size(), 5000)), hex(setup));

  // Channel 1 C4 at 127, 2 D4 at 2, 3 E4 at 1, 4 C#4 at 100, 16 the last G at 127; channel 5's
  // C4 struck and let go (its note off echoed with velocity 0).
  const std::string played = bytes({0x90, 60, 127,  0x91, 62, 2,  0x92, 64, 1,  0x93, 61, 100,
                                    0x9F, 127, 127,  0x94, 60, 64,  0x84, 60, 0x40});
  std::string echo = played;
  echo.back() = 0;
  EXPECT_EQ(hex(roundtrip(peer, played, echo.size())), hex(echo));

  Png piano;
  ASSERT_TRUE(run.shot(piano));
  for (int c = 0; c < 16; c++) EXPECT_EQ(label(piano, c), c == 9 ? "Standard" : "GrandPno") << c;
  EXPECT_EQ(heartbeat(piano), kBlack) << "no active sensing yet";
  // C4 at 127 (x 172-174): a left edge two entries darker, the right column's upper half left
  // to the idle C# beside it.
  EXPECT_EQ(column(piano, 172, rowy(0), rowy(0) + 7, 189), "");
  EXPECT_EQ(column(piano, 173, rowy(0), rowy(0) + 7, 191), "");
  EXPECT_EQ(column(piano, 174, rowy(0) + 4, rowy(0) + 7, 191), "");
  EXPECT_EQ(column(piano, 174, rowy(0), rowy(0) + 3, 0), "") << "the idle C#";
  EXPECT_EQ(column(piano, 173, rowy(0) + 8, rowy(0) + 8, 0), "") << "the gap between rows";
  // D4 at 2: entry 129, its left edge in entry 127, which the note palette does not set.
  EXPECT_EQ(column(piano, 176, rowy(1), rowy(1) + 7, 129), "");
  EXPECT_EQ(column(piano, 175, rowy(1) + 4, rowy(1) + 7, 127), "");
  EXPECT_EQ(key(piano, 2, 64), 128) << "E4 at 1 is a black white key";
  EXPECT_EQ(column(piano, 174, rowy(3), rowy(3) + 3, 178), "") << "C#4 at 100";
  EXPECT_EQ(column(piano, 175, rowy(3), rowy(3) + 3, 178), "");
  EXPECT_EQ(column(piano, 290, rowy(15), rowy(15) + 7, 191), "") << "note 127, the last key";
  EXPECT_EQ(column(piano, 291, rowy(15) + 4, rowy(15) + 7, 191), "");
  // Idle keys: channel 5's C4 after its note off, and channel 7's.
  for (int c : {4, 6}) {
    EXPECT_EQ(column(piano, 172, rowy(c), rowy(c) + 7, 253), "") << c;
    EXPECT_EQ(column(piano, 173, rowy(c), rowy(c) + 7, 255), "") << c;
  }
  std::string diff;
  EXPECT_TRUE(windowshows(run, piano, diff)) << "the window is not the screenshot: " << diff;

  // Select channel 1 (down, down, up), step its GS bank up twice and back down once.
  run.keys({"Down", "Down", "Up", "Right", "Right", "Left"});
  EXPECT_EQ(hex(readn(peer.fromkr, 24, 10000)),
            hex(bytes({0xB0, 0, 8,    0xB0, 0x20, 0, 0xC0, 0,    0xB0, 0, 16,   0xB0,
                       0x20, 0, 0xC0, 0,    0xB0, 0, 8,    0xB0, 0x20, 0, 0xC0, 0})));

  // The bar layout, and a bend of 4096 on channel 1; active sensing is not echoed.
  run.keys({"k"});
  const std::string bend = bytes({0xE0, 0x00, 0x60});
  EXPECT_EQ(hex(roundtrip(peer, bend + "\xFE", 3)), hex(bend));
  Png bars;
  ASSERT_TRUE(run.shotuntil(bars, [](const Png& p) { return bar(p, 0, 60) == 191; }))
      << "the bar layout never showed";
  EXPECT_EQ(label(bars, 0, true), "GrndPnoK") << "the stepped, selected label";
  EXPECT_EQ(label(bars, 1), "GrandPno");
  const int offsets[9] = {0, 0, 1, 1, 2, 1, 1, 0, 0};  // bend 4096, rows 0-8
  for (int r = 0; r < 9; r++) {
    EXPECT_EQ(at(bars, 187 + offsets[r], rowy(0) + r), 191) << "bent bar row " << r;
    if (offsets[r]) {
      EXPECT_TRUE(black(bars, 187, rowy(0) + r)) << "bent bar row " << r;
    }
  }
  EXPECT_EQ(column(bars, 189, rowy(3), rowy(3) + 8, 178), "") << "C#4 on channel 4, unbent";
  EXPECT_EQ(column(bars, 191, rowy(1), rowy(1) + 8, 129), "") << "D4 at 2";
  EXPECT_TRUE(black(bars, 195, rowy(2) + 4)) << "E4 at 1 is drawn black";
  EXPECT_TRUE(black(bars, 187, rowy(4) + 4)) << "channel 5's C4 is silent";
  for (int x = 286; x < 320; x++)
    for (int y = rowy(15); y <= rowy(15) + 8; y++)
      ASSERT_TRUE(black(bars, x, y)) << "note 127 is off the screen in bars: " << x << "," << y;
  EXPECT_TRUE(windowshows(run, bars, diff)) << "the window is not the screenshot: " << diff;

  // K again: the piano with the same notes as before.
  run.keys({"k"});
  Png again;
  ASSERT_TRUE(run.shotuntil(again, [](const Png& p) { return key(p, 0, 60) == 191; }));
  EXPECT_EQ(samelook(piano, again, 67), "") << "the piano redrawn";

  run.keys({"k"});
  Png final;
  ASSERT_TRUE(run.shotuntil(final, [](const Png& p) { return bar(p, 0, 60) == 191; }));
  run.keys({"Escape"});
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(run.err(), "");
  Png last;
  ASSERT_TRUE(readpng(d / "last.png", last));
  EXPECT_EQ(samelook(final, last), "") << "the last frame is the one shown at the end";
  std::string cfg = readfile(d / "keyrelay.cfg");
  EXPECT_EQ(cfg.rfind("MidiSpec=GS\nMSBank1=8\nLSBank1=0\nProgram1=0\n", 0), 0u) << cfg;
  EXPECT_NE(cfg.find("\nKeyLayout=0\n"), std::string::npos);
}

// With -ch 2 -ch 10 over a serial cable: the other channels' messages are neither echoed nor
// drawn, system exclusive never goes back, and active sensing still blinks the heartbeat.
TEST_F(UserScreen, OnlyTheChosenChannelsOverASerialPort) {
  TempDir d;
  SerialPeer cable;
  ASSERT_FALSE(cable.path.empty());
  UserRun run(d, {"-ch", "2", "-ch", "10"}, cable.env());
  ASSERT_TRUE(run.waitready()) << run.err();
  EXPECT_EQ(hex(readn(cable.master, 128, 5000)), hex(voices()));

  const std::string on1 = bytes({0x90, 60, 127}), on2 = bytes({0x91, 60, 127}),
                    kick = bytes({0x99, 36, 100}), on16 = bytes({0x9F, 64, 127}),
                    prog1 = bytes({0xC0, 5}), prog2 = bytes({0xC1, 4}),
                    gm = bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
                    fence = bytes({0x91, 64, 100});
  const std::string played = on1 + on2 + kick + on16 + prog1 + prog2 + gm + fence;
  const std::string echo = on2 + kick + prog2 + fence;
  EXPECT_EQ(hex(cable.roundtrip(played, echo.size())), hex(echo));

  Png p;
  ASSERT_TRUE(run.shot(p));
  EXPECT_EQ(sounding(p, 0), "") << "channel 1 is not drawn";
  EXPECT_EQ(sounding(p, 1), "176 178 189 191");
  EXPECT_EQ(sounding(p, 9), "176 178");
  EXPECT_EQ(sounding(p, 15), "") << "channel 16 is not drawn";
  EXPECT_EQ(label(p, 0), "GrandPno") << "channel 1's program change is left out";
  EXPECT_EQ(label(p, 1), "ElPiano1");
  EXPECT_EQ(heartbeat(p), kBlack);

  // Active sensing every few milliseconds, as a keyboard sends it: the square lights for a
  // few ticks of each 18 and goes dark again. A shot catches it lit about one time in six, so
  // these wait long enough for a slow machine.
  std::atomic<bool> stop{false};
  std::thread sensing([&] {
    while (!stop) {
      [[maybe_unused]] ssize_t w = write(cable.master, "\xFE", 1);
      usleep(5000);
    }
  });
  Png lit, dark;
  EXPECT_TRUE(run.shotuntil(
      lit, [](const Png& s) { return heartbeat(s) == kWhite; }, 60000));
  EXPECT_TRUE(run.shotuntil(
      dark, [](const Png& s) { return heartbeat(s) == kBlack; }, 60000));
  stop = true;
  sensing.join();
  EXPECT_EQ(hex(cable.roundtrip(fence, 3)), hex(fence)) << "active sensing is not echoed";

  run.type("\x1b");  // Esc on the terminal
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(run.err(), "");
  EXPECT_TRUE(run.terminalrestored());
}

// The ports page in the window: C shows it over the whole frame, the built-in synthesiser as an
// output beside the FIFO, chosen on red; Enter joins it (the page marks it and says so, the
// synthesiser writes its audio file); C brings the monitor back, and the choice is kept.
TEST_F(UserScreen, ThePortsPageInTheWindow) {
  TempDir d;
  FifoPeer peer(d);
  UserRun run(d, {}, {{"KEYRELAY_MPU", peer.spec()}, {"KEYRELAY_AUDIO", "file:" + d / "take.wav"}});
  ASSERT_TRUE(run.waitready()) << run.err();
  // A row of the page: 40 characters of the font, on black or on the chosen row's red.
  auto row = [](const Png& p, int r, int bg = kBlack) { return text(p, 0, 8 * r, 40, kWhite, bg); };
  // The row that begins with text, -1 for none.
  auto find = [&](const Png& p, const std::string& begin, int bg = kBlack) {
    for (int r = 0; r < 25; r++)
      if (row(p, r, bg).rfind(begin, 0) == 0) return r;
    return -1;
  };
  run.keys({"c"});
  Png page;
  ASSERT_TRUE(run.shotuntil(page, [&](const Png& p) {
    return row(p, 0) == "Ports: Up/Down, Enter joins, C/Esc close";
  })) << row(page, 0);
  EXPECT_EQ(row(page, 2), "In: where keyrelay reads MIDI from");
  const int out = find(page, "Out: where keyrelay sends it");
  ASSERT_GT(out, 2);
  // Nothing is joined yet: the first port is the one chosen. Down goes to the synthesiser,
  // among the outputs.
  const std::string synthrow = "   synth  built-in: ";
  int synth = -1;
  for (int i = 0; i < 30 && synth < 0; i++) {
    ASSERT_TRUE(run.shot(page));
    synth = find(page, synthrow, kRed);
    if (synth < 0) run.keys({"Down"});
  }
  ASSERT_GT(synth, out) << "the synth's row was never chosen";
  run.keys({"Return"});
  ASSERT_TRUE(run.shotuntil(page, [&](const Png& p) {
    return row(p, synth, kRed).rfind(" * synth  built-in: ", 0) == 0 &&
           find(p, "joined: out -> built-in: ") > synth;
  })) << row(page, synth, kRed) << "|" << row(page, synth);
  EXPECT_TRUE(waituntil([&] { return readfile(d / "take.wav").size() > 44; }, 10000)) << run.err();

  run.keys({"c"});
  Png monitor;
  EXPECT_TRUE(run.shotuntil(monitor, [&](const Png& p) { return label(p, 0) == "GrandPno"; }));
  run.keys({"Escape"});
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_NE(readfile(d / "keyrelay.ports").find("\nlink=" + peer.spec().substr(0, peer.spec().find(",out=")) + ",out=synth\n"),
            std::string::npos)
      << readfile(d / "keyrelay.ports");
}

}  // namespace
