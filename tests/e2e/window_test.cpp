// keyrelay's window on a real X server (Xvfb, started here): keys typed into the window, the
// screenshot hotkey, and the screenshot written when graphics mode ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tests/e2e/xserver.h"
#include "tests/support/readpng.h"
#include "tests/support/runprog.h"
#include "tests/support/waituntil.h"

namespace {

// A run in folder d whose keys come only through its window on x, with no MIDI card.
RunOptions inwindow(const Xvfb& x, const TempDir& d) {
  RunOptions o;
  o.cwd = d.path();
  o.keepstdinopen = true;
  o.timeoutms = 20000;
  o.env = {{"DISPLAY", x.display()}, {"KEYRELAY_VIDEO", ""}, {"KEYRELAY_MPU", "none"},
           {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"KEYRELAY_SCREENSHOT", ""},
           {"COM", ""}, {"MPU", ""}, {"BLASTER", ""}};
  return o;
}

// The palette defaultpal sets, as the DAC shows it: 8-bit values through 6 bits.
const int kDefault[16][3] = {
    {0, 0, 0},       {190, 0, 0},     {0, 190, 0},     {190, 190, 0},
    {0, 0, 190},     {190, 0, 190},   {0, 190, 190},   {195, 195, 195},
    {130, 130, 130}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
    {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

TEST(Window, KeysHotkeyAndScreenshotUnderX) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempDir d;
  RunOptions o = inwindow(x, d);
  o.env.push_back({"KEYRELAY_SCALE", "2"});
  o.env.push_back({"KEYRELAY_SCREENSHOT", d / "last.png"});
  RunResult run;
  std::thread t([&] { run = runprog(KEYRELAY_BIN, {}, o); });

  std::string id = keyrelaywindow(x.display());
  EXPECT_FALSE(id.empty());
  if (!id.empty()) {
    RunResult geo = xdotool(x.display(), {"getwindowgeometry", id});
    EXPECT_NE(geo.out.find("Geometry: 640x480"), std::string::npos) << geo.out;
    xdotool(x.display(), {"windowfocus", "--sync", id});
    xdotool(x.display(), {"key", "--delay", "50", "k", "F12"});
    // The hotkey's file shows the window has taken the keys before Esc ends the run.
    waituntil([&] { return !readfile(d / "keyrelay-001.png").empty(); }, 10000, 20);
    xdotool(x.display(), {"key", "Escape"});
  }
  t.join();

  EXPECT_EQ(run.exitcode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::string cfg = readfile(d / "keyrelay.cfg");
  EXPECT_EQ(std::count(cfg.begin(), cfg.end(), '\n'), 50);
  EXPECT_NE(cfg.find("\nKeyLayout=0\n"), std::string::npos) << "k typed into the window";

  for (const char* name : {"last.png", "keyrelay-001.png"}) {
    Png p;
    ASSERT_TRUE(readpng(d / name, p)) << name;
    EXPECT_EQ(p.w, 320) << name;
    EXPECT_EQ(p.h, 200) << name;
    ASSERT_EQ(p.palette.size(), 256u) << name;
    for (int i = 0; i < 16; i++) {
      const png_color& c = p.palette[size_t(i)];
      EXPECT_EQ((std::vector<int>{c.red, c.green, c.blue}),
                (std::vector<int>{kDefault[i][0], kDefault[i][1], kDefault[i][2]}))
          << name << " entry " << i;
    }
    const png_color& white = p.palette[255];
    EXPECT_EQ(white.red + white.green + white.blue, 3 * 255) << name;
    // Entries the library leaves alone keep the 256-colour mode's own: a grey ramp at 16-31.
    EXPECT_EQ(p.palette[31].red, 255) << name;
    EXPECT_EQ(p.palette[20].red, p.palette[20].blue) << name;
  }
  // The window closes when the run ends, before the program does.
  RunResult after = xdotool(x.display(), {"search", "--name", "^keyrelay( - .*)?$"});
  EXPECT_EQ(after.out, "");
}

// T in the window: the text screen drawn with the 8 x 16 font; F12 writes it as it shows.
TEST(Window, TextScreenScreenshotShowsTheLabels) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempDir d;
  RunOptions o = inwindow(x, d);
  RunResult run;
  std::thread t([&] { run = runprog(KEYRELAY_BIN, {}, o); });
  std::string id = keyrelaywindow(x.display());
  EXPECT_FALSE(id.empty());
  if (!id.empty()) {
    xdotool(x.display(), {"windowfocus", "--sync", id});
    xdotool(x.display(), {"key", "--delay", "50", "t", "F12"});
    waituntil([&] { return !readfile(d / "keyrelay-001.png").empty(); }, 10000, 20);
    xdotool(x.display(), {"key", "Escape"});
  }
  t.join();
  EXPECT_EQ(run.exitcode, 0) << run.err;

  Png p;
  ASSERT_TRUE(readpng(d / "keyrelay-001.png", p));
  ASSERT_EQ(p.w, 640);
  ASSERT_EQ(p.h, 400);
  // A channel's label: text row 1 + channel, columns 3-10, each cell 8 x 16 pixels.
  auto label = [&](int channel) {
    std::vector<uint8_t> px;
    for (int y = 16 * (1 + channel); y < 16 * (2 + channel); y++)
      for (int x = 3 * 8; x < 11 * 8; x++) px.push_back(p.pixels[size_t(y) * 640 + size_t(x)]);
    return px;
  };
  std::vector<uint8_t> one = label(0);
  int ink = 0;
  for (uint8_t v : one) ink += v == 15;  // bright white on black
  EXPECT_GT(ink, 100) << "no label drawn";
  for (size_t y = 0; y < 16; y += 2)  // the 8 x 8 font's rows, each twice
    EXPECT_TRUE(std::equal(one.begin() + long(y * 64), one.begin() + long(y * 64 + 64),
                           one.begin() + long(y * 64 + 64)))
        << "row " << y;
  EXPECT_EQ(label(1), one) << "channels 1 and 2 have the same voice";
  EXPECT_NE(label(9), one) << "channel 10 has the drums";
}

}  // namespace

