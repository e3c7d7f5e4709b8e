// The screen of a live run in its window on a real X server: notes played through a FIFO link,
// keys typed into the window, the frames checked through the screenshots (F12 and
// KEYRELAY_SCREENSHOT) and through what the window itself shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "graph/font.h"
#include "tests/support/liverun.h"
#include "tests/e2e/xserver.h"
#include "tests/support/readpng.h"
#include "tests/support/runprog.h"

namespace {

constexpr uint32_t kRed = 0xFF0000;  // entry 191, a velocity of 126 or 127

int rowy(int channel) { return 9 + 9 * channel; }

// A live run with its window on x, its MPU-401 behind the FIFO pair, set up and reading.
struct WindowRun {
  WindowRun(const Xvfb& x, const TempDir& d, FifoPeer& peer, std::vector<std::string> args)
      : run(args,
            {{"DISPLAY", x.display()},
             {"KEYRELAY_VIDEO", "window"},
             {"SDL_VIDEODRIVER", "x11"},
             {"KEYRELAY_SCALE", "2"},
             {"KEYRELAY_MPU", peer.spec()},
             {"KEYRELAY_SCREENSHOT", d / "last.png"}},
            d.path()) {
    ready = run.waitready();
    RunResult found = xdotool(x.display(), {"search", "--sync", "--name", "^keyrelay$"});
    id = found.out.substr(0, found.out.find('\n'));
    if (!id.empty()) xdotool(x.display(), {"windowfocus", "--sync", id});
  }
  LiveRun run;
  bool ready = false;
  std::string id;
};

// Waits until the window shows what ok wants; false when it did not within ms.
template <class Pred>
bool windowshows(WindowView& v, Pred ok, int ms = 10000) {
  for (long long end = monotonicms() + ms; monotonicms() < end; usleep(5000))
    if (v.grab() && ok(v)) return true;
  return false;
}

// Reads a screenshot once it is there and whole.
bool waitpng(const std::string& path, Png& p, int ms = 10000) {
  for (long long end = monotonicms() + ms; monotonicms() < end; usleep(5000)) {
    p = Png();
    if (readpng(path, p) && p.w == 320 && p.h == 200) return true;
  }
  return false;
}

int at(const Png& p, int x, int y) { return p.pixels[size_t(y) * 320 + x]; }

// "" when text in the built-in font is at (x, y) in fg on bg, else the first pixel that is not.
std::string textat(const Png& p, const char* text, int x, int y, int fg, int bg) {
  for (int i = 0; text[i]; i++) {
    const uint8_t* g = builtinfont.glyph(uint8_t(text[i]));
    for (int r = 0; r < 8; r++)
      for (int k = 0; k < 8; k++) {
        int want = (g[r] & (0x80 >> k)) ? fg : bg, cx = x + 8 * i + k;
        if (at(p, cx, y + r) != want)
          return std::string("'") + text[i] + "' at " + std::to_string(cx) + "," +
                 std::to_string(y + r) + ": " + std::to_string(at(p, cx, y + r));
      }
  }
  return "";
}

// Where the column x from row y0 to y1 is not in entry e: "" when all of it is.
std::string column(const Png& p, int x, int y0, int y1, int e) {
  for (int y = y0; y <= y1; y++)
    if (at(p, x, y) != e)
      return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(at(p, x, y)) +
             " instead of " + std::to_string(e);
  return "";
}

bool black(const Png& p, int x, int y) {
  const png_color& c = p.palette[size_t(at(p, x, y))];
  return c.red == 0 && c.green == 0 && c.blue == 0;
}

TEST(Screen, LiveNotesKeysAndScreenshotsInTheWindow) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempDir d;
  FifoPeer peer(d);
  WindowRun w(x, d, peer, {"-gs"});
  ASSERT_TRUE(w.ready) << readfile(d / "stderr");
  ASSERT_FALSE(w.id.empty());
  ASSERT_EQ(readbytes(peer.fromkr, 11 + 128, 5000, 0).size(), 11u + 128);  // reset, voices

  // Channel 1 C4 at 127, channel 4 C#4 at 100, channel 16 the last G at 127.
  for (std::string note : {"\x90\x3c\x7f", "\x93\x3d\x64", "\x9f\x7f\x7f"})
    ASSERT_EQ(peer.roundtrip(note, 3), note);
  WindowView view(x.display(), w.id);
  // The C's middle column, at 67 + 5 x 21 + 1.
  EXPECT_TRUE(windowshows(view, [](WindowView& v) { return v.framepixel(173, rowy(0)) == kRed; }))
      << "the note never reached the window";
  EXPECT_EQ(view.framepixel(173, rowy(1)), 0xFFFFFFu) << "an idle white key";

  xdotool(x.display(), {"key", "F12"});
  Png piano;
  ASSERT_TRUE(waitpng(d / "keyrelay-001.png", piano));
  for (int c = 0; c < 16; c++)
    EXPECT_EQ(textat(piano, c == 9 ? "Standard" : "GrandPno", 2, rowy(c), 255, 0), "")
        << "label " << c + 1;
  EXPECT_EQ(column(piano, 172, rowy(0), rowy(0) + 7, 189), "") << "C4's left edge";
  EXPECT_EQ(column(piano, 173, rowy(0), rowy(0) + 7, 191), "");
  EXPECT_EQ(column(piano, 174, rowy(0) + 4, rowy(0) + 7, 191), "");
  EXPECT_EQ(column(piano, 174, rowy(0), rowy(0) + 3, 0), "") << "the idle C# beside it";
  EXPECT_EQ(column(piano, 172, rowy(2), rowy(2) + 7, 253), "") << "an idle C";
  EXPECT_EQ(column(piano, 174, rowy(3), rowy(3) + 3, 178), "") << "C#4 on channel 4";
  EXPECT_EQ(column(piano, 175, rowy(3), rowy(3) + 3, 178), "");
  EXPECT_EQ(column(piano, 290, rowy(15), rowy(15) + 7, 191), "") << "note 127";
  EXPECT_EQ(column(piano, 291, rowy(15) + 4, rowy(15) + 7, 191), "");
  EXPECT_EQ(column(piano, 173, rowy(0) + 8, rowy(0) + 8, 0), "") << "the gap between rows";

  // Select channel 1 (down, down, up), step its GS bank up twice and back down once.
  xdotool(x.display(), {"key", "--delay", "30", "Down", "Down", "Up", "Right", "Right", "Left"});
  std::string voices = readbytes(peer.fromkr, 24, 10000, 0);
  EXPECT_EQ(voices, std::string("\xB0\x00\x08\xB0\x20\x00\xC0\x00"
                                "\xB0\x00\x10\xB0\x20\x00\xC0\x00"
                                "\xB0\x00\x08\xB0\x20\x00\xC0\x00",
                                24));

  // The bar layout, and a bend of 4096 on channel 1.
  xdotool(x.display(), {"key", "k"});
  // A bend is taken out by the byte after it; active sensing is not echoed.
  const std::string bend("\xE0\x00\x60", 3);
  ASSERT_EQ(peer.roundtrip(bend + "\xFE", 3), bend);
  // The bent bar's middle row at 67 + 2 x 60 + 2.
  EXPECT_TRUE(windowshows(view, [](WindowView& v) {
    return v.framepixel(189, rowy(0) + 4) == kRed && v.framepixel(173, rowy(0)) == 0;
  })) << "the bar layout never reached the window";

  xdotool(x.display(), {"key", "F12"});
  Png bars;
  ASSERT_TRUE(waitpng(d / "keyrelay-002.png", bars));
  EXPECT_EQ(textat(bars, "GrndPnoK", 2, rowy(0), 255, 191), "") << "the stepped, selected label";
  EXPECT_EQ(textat(bars, "GrandPno", 2, rowy(1), 255, 0), "");
  const int offsets[9] = {0, 0, 1, 1, 2, 1, 1, 0, 0};
  for (int r = 0; r < 9; r++) {
    EXPECT_EQ(at(bars, 187 + offsets[r], rowy(0) + r), 191) << "bent bar row " << r;
    if (offsets[r]) {
      EXPECT_TRUE(black(bars, 187, rowy(0) + r)) << "bent bar row " << r;
    }
  }
  EXPECT_EQ(column(bars, 189, rowy(3), rowy(3) + 8, 178), "") << "C#4 on channel 4, unbent";
  for (int xx = 286; xx < 320; xx++)
    for (int y = rowy(15); y <= rowy(15) + 8; y++)
      ASSERT_TRUE(black(bars, xx, y)) << "note 127 is off the screen in bars: " << xx << "," << y;

  xdotool(x.display(), {"key", "Escape"});
  EXPECT_EQ(w.run.wait(10000), 0) << readfile(d / "stderr");
  EXPECT_EQ(readfile(d / "stderr"), "");
  Png last;
  ASSERT_TRUE(readpng(d / "last.png", last));
  EXPECT_EQ(last.pixels, bars.pixels) << "the last frame is the one of the second shot";
  std::string cfg = readfile(d / "keyrelay.cfg");
  EXPECT_EQ(cfg.rfind("MidiSpec=GS\nMSBank1=8\nLSBank1=0\nProgram1=0\n", 0), 0u) << cfg;
  EXPECT_NE(cfg.find("\nKeyLayout=0\n"), std::string::npos);
}

// A pitch-bend message redraws every sounding note of its channel. With all 128 notes of a
// channel sounding and bends pouring in faster than the program can draw them, it never waits
// for input; a note it draws must still reach the window while the stream goes on, and Esc
// from the window must still end the run.
TEST(Screen, WindowFollowsWhileMidiStreams) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempDir d;
  FifoPeer peer(d);
  ASSERT_GE(fcntl(peer.tokr, F_SETPIPE_SZ, 1 << 20), 1 << 19) << "room for the whole stream";
  WindowRun w(x, d, peer, {});
  ASSERT_TRUE(w.ready) << readfile(d / "stderr");
  ASSERT_FALSE(w.id.empty());
  ASSERT_EQ(readbytes(peer.fromkr, 128, 5000, 0).size(), 128u);
  std::string notes;
  for (int n = 0; n < 128; n++) notes += std::string{'\x90', char(n), '\x40'};
  ASSERT_EQ(peer.roundtrip(notes, notes.size()), notes);

  std::atomic<bool> stop{false};
  std::thread drain([&] {
    char buf[65536];
    while (!stop) {
      pollfd p{peer.fromkr, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && read(peer.fromkr, buf, sizeof buf) < 0) break;
    }
  });
  // A thousand bends, channel 6's C4, then bends for some seconds more.
  std::string stream;
  auto bends = [&stream](size_t upto) {
    for (int i = 0; stream.size() < upto; i++)
      stream += std::string{'\xE0', char(i & 0x7F), char(((i >> 7) & 0x1F) | 0x20)};
  };
  bends(3000);
  stream += "\x95\x3c\x7f";
  bends(300000);
  fcntl(peer.tokr, F_SETFL, O_NONBLOCK);
  ASSERT_EQ(write(peer.tokr, stream.data(), stream.size()), ssize_t(stream.size()));

  WindowView view(x.display(), w.id);
  int left = 0;
  EXPECT_TRUE(windowshows(view, [&](WindowView& v) {
    ioctl(peer.tokr, FIONREAD, &left);
    return v.framepixel(173, rowy(5)) == kRed;
  })) << "the note never reached the window";
  EXPECT_GT(left, 0) << "the window showed the note only once the stream had run dry";

  xdotool(x.display(), {"key", "Escape"});
  EXPECT_EQ(w.run.wait(20000), 0);
  ioctl(peer.tokr, FIONREAD, &left);
  EXPECT_GT(left, 0) << "Esc was taken only once the stream had run dry";
  stop = true;
  drain.join();
}

}  // namespace
