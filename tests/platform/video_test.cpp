// The emulated video card, its frame as a PNG, the choice of presenter and the window's refresh
// rules (SDL's dummy video driver stands in for a display).
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/vga.h"
#include "platform/video/pngfile.h"
#include "platform/video/screenwindow.h"
#include "platform/video/videoout.h"
#include "tests/support/readpng.h"
#include "tests/support/runprog.h"

namespace {

// Sets the mode as a program does, through int10: a high byte of 0 asks for the mode set and the
// low byte is the mode.
void setmode(uint16_t ax) {
  Regs r;
  r.ax = ax;
  int10(r);
}

TEST(VideoCard, DacBlocksAndModes) {
  platform::ScopedMachine m;
  platform::VideoCard& card = m->video;
  EXPECT_EQ(card.mode(), 3);
  setmode(0x0013);
  EXPECT_EQ(card.mode(), 0x13);
  EXPECT_EQ(card.width(), 320);
  EXPECT_EQ(card.height(), 200);
  // Two entries are offered from 255 on, but only the first fits; its 0xFF is kept as 63, since a
  // DAC level has six bits.
  uint8_t rgb[6] = {0xFF, 1, 2, 3, 4, 5};
  Regs r;
  r.ax = 0x1012, r.bx = 255, r.cx = 2, r.es = rgb;  // cut at entry 255
  int10(r);
  uint8_t back[9] = {};
  r = {};
  // Reads entries 254 to 256. The comparison skips the first three bytes, so it sees entry 255 as
  // 63, 1, 2 and zeros for 256, which does not exist.
  r.ax = 0x1017, r.bx = 254, r.cx = 3, r.es = back;
  int10(r);
  EXPECT_EQ(std::vector<uint8_t>(back + 3, back + 9), (std::vector<uint8_t>{63, 1, 2, 0, 0, 0}));
  r = {};
  r.ax = 0x0F00;
  int10(r);
  EXPECT_EQ(r.ax & 0xFF, 0x13);

  // A mode set clears video memory unless bit 7 asks to keep it.
  segment(0xA000)[100] = 9;
  setmode(0x0093);
  EXPECT_EQ(segment(0xA000)[100], 9);
  setmode(0x0013);
  EXPECT_EQ(segment(0xA000)[100], 0);
  EXPECT_EQ(segment(0xB800), nullptr);
}

// Mode 3's cells at 0xB800: only while that mode is set, blank (space on light grey) after a
// mode set that clears, kept by one that does not; and the cursor the BIOS places.
TEST(VideoCard, TextMemoryOfMode3) {
  platform::ScopedMachine m;
  platform::VideoCard& card = m->video;
  uint8_t* t = segment(0xB800);
  ASSERT_NE(t, nullptr);  // power-on: mode 3
  const size_t last = platform::VideoCard::kTextSize - 2;
  EXPECT_EQ(t[0], ' ');
  EXPECT_EQ(t[1], 0x07);
  EXPECT_EQ(t[last + 1], 0x07);
  t[0] = 'A', t[1] = 0x1F, t[last] = 0xDB;
  setmode(0x0083);  // bit 7: keep memory
  EXPECT_EQ(t[0], 'A');
  EXPECT_EQ(t[1], 0x1F);
  setmode(0x0013);
  EXPECT_EQ(segment(0xB800), nullptr);
  setmode(0x0003);
  ASSERT_EQ(segment(0xB800), t);
  EXPECT_EQ(t[0], ' ');
  EXPECT_EQ(t[1], 0x07);
  EXPECT_EQ(t[last], ' ');

  Regs r;
  r.ax = 0x0200, r.dx = 23 << 8 | 79;
  int10(r);
  EXPECT_EQ(card.cursorrow(), 23);
  EXPECT_EQ(card.cursorcol(), 79);
  r = {};
  r.ax = 0x0300;
  int10(r);
  EXPECT_EQ(r.dx, 23 << 8 | 79);
  r.ax = 0x0200, r.dx = 200 << 8 | 200;  // off the screen: its last cell
  int10(r);
  EXPECT_EQ(card.cursorrow(), 24);
  EXPECT_EQ(card.cursorcol(), 79);
  setmode(0x0003);
  EXPECT_EQ(card.cursorrow(), 0);
}

TEST(VideoCard, BanksMoveThroughTheFixedWindow) {
  platform::ScopedMachine m;
  platform::VideoCard& card = m->video;
  Regs r;
  r.ax = 0x4F02, r.bx = 0x101;
  int10(r);
  ASSERT_EQ(r.ax, 0x004F);
  // Fetched once and used across the bank switches: the bank moves behind a fixed address, so a
  // program may keep its pointer.
  uint8_t* w = segment(0xA000);
  w[0] = 1;
  r = {};
  r.ax = 0x4F05, r.bx = 0, r.dx = 3;
  int10(r);
  EXPECT_EQ(r.ax, 0x004F);
  EXPECT_EQ(w[0], 0);  // bank 3 is empty
  w[5] = 2;
  EXPECT_EQ(card.memory()[0], 1);
  // Bank 3 starts at 3 * 65536, so w[5] lands at 196613 in the linear memory.
  EXPECT_EQ(card.memory()[3 * 65536 + 5], 2);
  r = {};
  r.ax = 0x4F05, r.bx = 0, r.dx = 0;
  int10(r);
  EXPECT_EQ(w[0], 1);
  r = {};
  r.ax = 0x4F09;  // no such function
  int10(r);
  EXPECT_NE(r.ax & 0xFF, 0x4F);
}

TEST(VideoCard, RestoredStateKeepsThePictureInsideVideoMemory) {
  // The state buffer is the caller's memory: whatever it holds, the picture the card shows
  // afterwards must lie inside video memory.
  struct Case {
    const char* what;
    size_t at;  // byte changed in the saved state
    std::vector<uint8_t> bytes;
  };
  // The values are little-endian: 0x00, 0x08 is 2048 and the last case is 0x7FFFFFFF, which leaves
  // no room for a frame after it.
  for (const Case& c : std::vector<Case>{{"scan line 65535", 2, {0xFF, 0xFF}},
                                         {"scan line 2048", 2, {0x00, 0x08}},
                                         {"start past the end", 4, {0xFF, 0xFF, 0xFF, 0x7F}}}) {
    platform::ScopedMachine m;
    platform::VideoCard& card = m->video;
    Regs r;
    r.ax = 0x4F02, r.bx = 0x107;
    int10(r);
    ASSERT_EQ(r.ax, 0x004F);
    std::vector<uint8_t> state(4096);
    r = {};
    r.ax = 0x4F04, r.dx = 1, r.cx = 0x0F, r.es = state.data();
    int10(r);
    ASSERT_EQ(r.ax, 0x004F);
    std::copy(c.bytes.begin(), c.bytes.end(), state.begin() + ptrdiff_t(c.at));
    r = {};
    r.ax = 0x4F04, r.dx = 2, r.cx = 0x0F, r.es = state.data();
    int10(r);
    EXPECT_EQ(card.mode(), 0x107) << c.what;
    // The last row needs only its width, not a full pitch. With 1280 by 1024 and a pitch of 1280,
    // the end is start + 1280 * 1023 + 1280 = start + 1310720.
    size_t start = size_t(card.frame() - card.memory());
    EXPECT_GE(card.pitch(), card.width()) << c.what;
    EXPECT_LE(start + size_t(card.pitch()) * (card.height() - 1) + size_t(card.width()),
              platform::VideoCard::kMemorySize)
        << c.what;
  }
}

// Text mode as a picture: every cell's glyph from the loaded font, 8 x 16 pixels, in the
// attribute's colours (DAC entries 0-15); the screenshot of the screen is that picture, while
// the graphics frame alone is none.
TEST(VideoCard, TextScreenAsPixels) {
  platform::ScopedMachine m;
  TempDir d;
  uint8_t font[2 * 16] = {};
  font[0] = 0x80;       // 'A': the top-left pixel
  font[16 + 15] = 0x01;  // 'B': the bottom-right pixel
  Regs r;
  r.ax = 0x1110, r.bx = 16 << 8, r.cx = 2, r.dx = 'A', r.es = font;
  int10(r);
  EXPECT_EQ(m->video.fontheight(), 16);
  uint8_t* t = segment(0xB800);
  t[0] = 'A', t[1] = 0x1E;                      // yellow on blue, at 0,0
  t[2 * (80 * 24 + 79)] = 'B';                  // the last cell
  t[2 * (80 * 24 + 79) + 1] = 0xC2;             // green on light red
  EXPECT_FALSE(platform::writeframepng(m->video, d / "frame.png"));
  ASSERT_TRUE(platform::writescreenpng(m->video, d / "text.png"));
  Png p;
  ASSERT_TRUE(readpng(d / "text.png", p));
  ASSERT_EQ(p.w, 640);
  ASSERT_EQ(p.h, 400);
  auto at = [&](int x, int y) { return int(p.pixels[size_t(y) * 640 + size_t(x)]); };
  EXPECT_EQ(at(0, 0), 0x0E);
  EXPECT_EQ(at(1, 0), 0x01);
  EXPECT_EQ(at(0, 1), 0x01);
  EXPECT_EQ(at(639, 399), 0x02);
  EXPECT_EQ(at(638, 399), 0x0C);
  EXPECT_EQ(at(8, 0), 0x00);  // a blank: light grey on black
}

TEST(VideoCard, FrameAsPng) {
  platform::ScopedMachine m;
  TempDir d;
  EXPECT_FALSE(platform::writeframepng(m->video, d / "text.png"));  // text mode: no frame
  setmode(0x0013);
  segment(0xA000)[0] = 1;
  segment(0xA000)[63999] = 200;
  uint8_t rgb[3] = {63, 31, 0};
  Regs r;
  r.ax = 0x1012, r.bx = 200, r.cx = 1, r.es = rgb;
  int10(r);
  ASSERT_TRUE(platform::writeframepng(m->video, d / "f.png"));
  Png p;
  ASSERT_TRUE(readpng(d / "f.png", p));
  EXPECT_EQ(p.w, 320);
  EXPECT_EQ(p.h, 200);
  ASSERT_EQ(p.palette.size(), 256u);
  EXPECT_EQ(p.pixels[0], 1);
  EXPECT_EQ(p.pixels[63999], 200);
  // Six-bit levels are stretched to the full eight-bit range: 63 gives 255, and 31 gives 125, not
  // the 124 of a plain shift by two.
  EXPECT_EQ(p.palette[200].red, 255);
  EXPECT_EQ(p.palette[200].green, 125);
  EXPECT_EQ(p.palette[200].blue, 0);
  // Entry 1 was not loaded by this test, so it shows the default palette's blue, level 42.
  EXPECT_EQ(p.palette[1].blue, platform::dacto8(42));
  EXPECT_FALSE(platform::writeframepng(m->video, d / "no/such/folder.png"));
}

// Runs with the environment variables set as given, and put back after.
class Env {
 public:
  Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [k, v] : vars) {
      const char* old = getenv(k);
      // The old value is copied into a string because the setenv below may invalidate the pointer
      // getenv returned.
      saved_.push_back({k, old ? std::optional<std::string>(old) : std::nullopt});
      if (v)
        setenv(k, v, 1);
      else
        unsetenv(k);
    }
  }
  ~Env() {
    for (auto& [k, v] : saved_) {
      if (v)
        setenv(k.c_str(), v->c_str(), 1);
      else
        unsetenv(k.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(VideoOut, SettingsFromTheEnvironment) {
  {
    Env e{{"KEYRELAY_VIDEO", nullptr}, {"KEYRELAY_SCALE", nullptr}, {"KEYRELAY_SCREENSHOT", nullptr}};
    platform::VideoSettings s = platform::videosettings();
    EXPECT_EQ(s.video, platform::VideoChoice::Auto);
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.screenshot, "");
  }
  using platform::VideoChoice;
  // Names match exactly, case included; the other texts here, the empty one too, fall back to
  // Auto.
  for (auto [video, want] : std::vector<std::pair<const char*, VideoChoice>>{
           {"window", VideoChoice::Window}, {"terminal", VideoChoice::Terminal},
           {"none", VideoChoice::None}, {"", VideoChoice::Auto}, {"Terminal", VideoChoice::Auto},
           {"sdl", VideoChoice::Auto}}) {
    Env e{{"KEYRELAY_VIDEO", video}};
    EXPECT_EQ(platform::videosettings().video, want) << video;
  }
  // Only a whole number in range counts: 0 and 17 are outside it and 2x has text left over, so
  // each of them gives the default 3.
  for (auto [scale, want] : std::vector<std::pair<const char*, int>>{
           {"2", 2}, {"0", 3}, {"17", 3}, {"2x", 3}, {"", 3}}) {
    Env e{{"KEYRELAY_VIDEO", "none"}, {"KEYRELAY_SCALE", scale}, {"KEYRELAY_SCREENSHOT", "a.png"}};
    platform::VideoSettings s = platform::videosettings();
    EXPECT_EQ(s.scale, want) << scale;
    EXPECT_EQ(s.screenshot, "a.png");
  }
}

TEST(ScreenWindow, RefreshesOnlyWhenSomethingChanged) {
  Env e{{"SDL_VIDEODRIVER", "dummy"}};
  platform::ScopedMachine m;
  platform::VideoSettings s;
  s.video = platform::VideoChoice::Window;
  s.scale = 1;
  platform::VideoOut out(m->video, s);
  EXPECT_EQ(out.window(), nullptr);  // text mode
  setmode(0x0013);
  ASSERT_NE(out.window(), nullptr);
  platform::ScreenWindow& win = *out.window();
  ASSERT_TRUE(win.isopen());
  EXPECT_TRUE(win.present());
  EXPECT_FALSE(win.present());
  segment(0xA000)[12345] = 3;
  EXPECT_TRUE(win.present());
  EXPECT_FALSE(win.present());
  uint8_t rgb[3] = {1, 2, 3};
  Regs r;
  r.ax = 0x1012, r.bx = 77, r.cx = 1, r.es = rgb;
  int10(r);
  EXPECT_TRUE(win.present());
  EXPECT_FALSE(win.present());
  // The text screen is a screen of the run: the window stays, and goes only with the display.
  setmode(0x0003);
  EXPECT_TRUE(win.isopen());
  EXPECT_TRUE(win.present());
  EXPECT_FALSE(win.present());
  segment(0xB800)[2 * 81] = 'x';
  EXPECT_TRUE(win.present());
  EXPECT_FALSE(win.present());
  uint8_t glyph[16] = {0xFF};
  r = {};
  r.ax = 0x1110, r.bx = 16 << 8, r.cx = 1, r.dx = 'x', r.es = glyph;
  int10(r);
  EXPECT_TRUE(win.present());
  setmode(0x0013);
  EXPECT_EQ(out.window(), &win);
  EXPECT_TRUE(win.isopen());
}

// What a window shows, as ARGB rows (SDL's software renderer keeps the presented picture).
std::vector<uint32_t> shows(platform::ScreenWindow& win) {
  SDL_Renderer* r = SDL_GetRenderer(win.sdlwindow());
  int w = 0, h = 0;
  if (!r || SDL_GetRendererOutputSize(r, &w, &h) != 0) return {};
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4) != 0) return {};
  return px;
}

// A window refreshed step after step redraws only what changed; each picture must be the one
// a window opened just then draws in full.
TEST(ScreenWindow, EachRefreshShowsWhatAFullRedrawShows) {
  Env e{{"SDL_VIDEODRIVER", "dummy"}};
  platform::ScopedMachine m;
  // Twice the size, so that every pixel of the text screen's 640 x 400 shows.
  platform::ScreenWindow win(m->video, 2);
  setmode(0x0013);
  ASSERT_TRUE(win.open());
  auto pattern = [] {
    uint8_t* f = segment(0xA000);
    for (int i = 0; i < 64000; i++) f[i] = uint8_t(i / 320 + i % 7);
  };
  auto setdac = [](uint16_t first, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t rgb[3] = {r, g, b};
    Regs regs;
    regs.ax = 0x1012, regs.bx = first, regs.cx = 1, regs.es = rgb;
    int10(regs);
  };
  pattern();
  ASSERT_TRUE(win.present());
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"one pixel in the middle", [] { segment(0xA000)[100 * 320 + 160] ^= 0x55; }},
      {"the first and the last row", [] {
         segment(0xA000)[5] = 200;
         segment(0xA000)[199 * 320 + 319] = 201;
       }},
      {"a run of rows", [] { std::memset(segment(0xA000) + 40 * 320, 9, 30 * 320); }},
      {"only a palette entry", [&] { setdac(9, 63, 0, 40); }},
      {"a palette entry and one pixel", [&] {
         setdac(3, 0, 50, 0);
         segment(0xA000)[150 * 320] = 3;
       }},
      {"the same mode again, memory kept", [] { setmode(0x0093); }},
      {"the same mode again, cleared, then drawn", [&] {
         setmode(0x0013);
         pattern();
       }},
      {"the text screen", [] {
         setmode(0x0003);
         const uint8_t cells[] = {'k', 0x1F, 'e', 0x2F, 'y', 0x4F};
         std::memcpy(segment(0xB800), cells, sizeof cells);
       }},
      {"a glyph (the card starts with none)", [] {
         uint8_t glyph[16] = {0xFF, 0x81, 0xFF};
         Regs r;
         r.ax = 0x1110, r.bx = 16 << 8, r.cx = 1, r.dx = 'e', r.es = glyph;
         int10(r);
       }},
      {"one character, in the last cell", [] { segment(0xB800)[2 * (24 * 80 + 79)] = 'e'; }},
      {"one attribute", [] { segment(0xB800)[2 * (12 * 80 + 40) + 1] = 0x5A; }},
      {"a palette entry of the text", [&] { setdac(15, 10, 20, 30); }},
      {"back to graphics", [&] {
         setmode(0x0013);
         pattern();
       }},
  };
  std::vector<uint32_t> before = shows(win);
  ASSERT_FALSE(before.empty());
  for (const Step& s : steps) {
    s.change();
    EXPECT_TRUE(win.present()) << s.what;
    std::vector<uint32_t> got = shows(win);
    platform::ScreenWindow fresh(m->video, 2);
    ASSERT_TRUE(fresh.open()) << s.what;
    ASSERT_TRUE(fresh.present()) << s.what;
    EXPECT_TRUE(got == shows(fresh)) << s.what;
    EXPECT_TRUE(got != before) << s.what << ": the picture did not change";
    before = got;
  }
  setmode(0x0003);
}

TEST(ScreenWindow, NoWindowWithoutADisplayButScreenshotsStillWork) {
  TempDir d;
  std::string shot = d / "last.png";
  for (auto env : {std::pair<const char*, const char*>{"KEYRELAY_VIDEO", "none"},
                   std::pair<const char*, const char*>{"KEYRELAY_VIDEO", "window"}}) {
    // Each pass rules out the window in its own way. With none, the dummy driver could open one,
    // so only the setting prevents it; with window, SDL has neither a driver named nor a display
    // to find, so opening fails.
    Env e{{"SDL_VIDEODRIVER", env.second[0] == 'n' ? "dummy" : nullptr},
          {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, env,
          {"KEYRELAY_SCREENSHOT", shot.c_str()}};
    // Without this the file of the first pass could satisfy the check in the second.
    std::remove(shot.c_str());
    platform::ScopedMachine m;
    platform::VideoOut out(m->video, platform::videosettings());
    setmode(0x0013);
    EXPECT_EQ(out.window(), nullptr) << env.second;
    EXPECT_EQ(out.term(), nullptr) << env.second;
    segment(0xA000)[0] = 5;
    setmode(0x0003);  // the mode ends: its last frame is written
    Png p;
    ASSERT_TRUE(readpng(shot, p)) << env.second;
    EXPECT_EQ(p.w, 320);
    EXPECT_EQ(p.pixels[0], 5);
  }
}

// Keys typed into the window come out of the console as the terminal's do: text as its
// characters, cursor and function keys as 0 and the PC scan code; a close request is Esc.
TEST(ScreenWindow, WindowKeysAsConsoleCodes) {
  Env e{{"SDL_VIDEODRIVER", "dummy"}};
  platform::ScopedMachine m;
  platform::ScreenWindow win(m->video, 3);
  setmode(0x0013);
  ASSERT_TRUE(win.open());
  auto key = [](SDL_Keycode sym) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = sym;
    SDL_PushEvent(&ev);
  };
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "k");
  SDL_PushEvent(&text);
  for (SDL_Keycode k : {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_F1, SDLK_ESCAPE}) key(k);
  SDL_Event close{};
  close.type = SDL_QUIT;
  SDL_PushEvent(&close);
  // Pushed events stay in SDL's queue until idle moves them to the console, so it must run before
  // kbhit.
  win.idle();
  std::vector<int> got;
  while (kbhit()) got.push_back(getch());
  EXPECT_EQ(got, (std::vector<int>{'k', 0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D, 0, 0x3B, 27, 27}));
  setmode(0x0003);
}

}  // namespace
