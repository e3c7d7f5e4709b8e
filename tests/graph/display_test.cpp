// Display modes, bank switching and the VESA calls, on the emulated card.
#include <gtest/gtest.h>

#include <cstring>

#include "graph/display.h"
#include "graph/vesa.h"
#include "tests/graph/screen.h"

namespace {

using DisplayTest = ScreenTest;

std::vector<int> dacentry(platform::VideoCard& c, int i) {
  return {c.dac()[3 * i], c.dac()[3 * i + 1], c.dac()[3 * i + 2]};
}

TEST_F(DisplayTest, ScreenOpenGivesMode13) {
  Rect clip{0, 0, 10, 10};
  theScreen.g_clip = &clip;
  screenopen(nullptr);
  EXPECT_EQ(card().mode(), 0x13);
  EXPECT_EQ(theScreen.curmode, 0x13);
  EXPECT_EQ(theScreen.g_w, 320);
  EXPECT_EQ(theScreen.g_h, 200);
  EXPECT_EQ(theScreen.g_winmask, 0xFFFF);
  EXPECT_EQ(theScreen.g_banks, 1);
  EXPECT_EQ(theScreen.g_clip, nullptr);
  EXPECT_EQ(theScreen.modeinfo.XResolution, 320);
  EXPECT_EQ(theScreen.modeinfo.BytesPerScanLine, 320);
  EXPECT_EQ(theScreen.modeinfo.MemoryModel, 4);
  EXPECT_EQ(dacentry(card(), 9), (std::vector<int>{63, 0, 0}));
  EXPECT_EQ(dacentry(card(), 7), (std::vector<int>{48, 48, 48}));
  // Entries the library leaves alone keep the mode's own palette: a grey ramp from 16.
  EXPECT_EQ(dacentry(card(), 16), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(dacentry(card(), 31), (std::vector<int>{63, 63, 63}));
  EXPECT_EQ(dacentry(card(), 32), (std::vector<int>{0, 0, 63}));
  EXPECT_EQ(std::memcmp(theScreen.pointerimage, defaultpointer, 258), 0);
  EXPECT_FALSE(theScreen.pointershown);

  EXPECT_EQ(theScreen.mapoffset(0), 65535);
  EXPECT_EQ(theScreen.mapoffset(63999), 1537);
  theScreen.fillall(6);
  EXPECT_EQ(theScreen.curbank, -1);  // one window: never switched
  const uint8_t* mem = card().memory();
  EXPECT_EQ(std::count(mem, mem + 64000, 6), 64000);
  EXPECT_EQ(mem[64000], 0);

  screenclose(nullptr);
  EXPECT_EQ(card().mode(), 3);
}

// The screen has no memory before a mode is set; every mode set binds it to the video window
// of the machine in use at that moment.
TEST_F(DisplayTest, ModeSetBindsTheScreenToTheMachineInUse) {
  EXPECT_EQ(theScreen.g_mem, nullptr);
  theScreen.fillall(5);  // nothing to draw on yet
  EXPECT_EQ(theScreen.getpixel(0, 0), 0);
  {
    platform::ScopedMachine other;
    screenopen(nullptr);
    EXPECT_EQ(theScreen.g_mem, segment(0xA000));
    theScreen.fillall(7);
    const uint8_t* mem = other->video.memory();
    EXPECT_EQ(std::count(mem, mem + 64000, 7), 64000);
  }
  for (auto open : {+[] { screenopen(nullptr); }, +[] { vesaopen(nullptr); }}) {
    theScreen = ScreenSurface();
    open();
    EXPECT_EQ(theScreen.g_mem, segment(0xA000));
    theScreen.putpixel(3, 0, 9);
    EXPECT_EQ(card().memory()[3], 9);
    EXPECT_EQ(card().memory()[0], 0);  // nothing of the other machine's fill
  }
}

TEST_F(DisplayTest, ScreenCloseAlwaysGivesTextMode3) {
  ASSERT_TRUE(vesasetmode(0x101));
  screenclose(&theScreen);
  EXPECT_EQ(card().mode(), 3);
  EXPECT_FALSE(card().graphics());
}

TEST_F(DisplayTest, SpansCrossBanksInA640x480Mode) {
  uint8_t* window = segment(0xA000);
  ASSERT_TRUE(vesasetmode(0x101));
  ASSERT_TRUE(vesamodeinfo(0x101, &theScreen.modeinfo));
  screensetup();
  EXPECT_EQ(theScreen.g_w, 640);
  EXPECT_EQ(theScreen.g_h, 480);
  EXPECT_EQ(theScreen.g_banks, 5);
  theScreen.fillspan(65530, 10, 7);
  EXPECT_EQ(theScreen.curbank, 1);
  EXPECT_EQ(card().bank(), 1);
  EXPECT_EQ(segment(0xA000), window);  // the window stays where it is
  EXPECT_EQ(window[0], 7);             // bank 1 shows through it now
  EXPECT_EQ(window[3], 7);
  EXPECT_EQ(window[4], 0);
  const uint8_t* mem = card().memory();
  EXPECT_EQ(std::vector<uint8_t>(mem + 65529, mem + 65541),
            (std::vector<uint8_t>{0, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0}));

  // Offsets and the bytes left in their window.
  struct Case {
    int32_t offset;
    uint16_t left;
    int16_t bank;
  };
  for (const Case& c : std::vector<Case>{
           {0, 65535, 0}, {65535, 1, 0}, {65536, 65535, 1}, {307199, 20481, 4}}) {
    EXPECT_EQ(theScreen.mapoffset(c.offset), c.left) << c.offset;
    EXPECT_EQ(theScreen.curbank, c.bank) << c.offset;
  }

  theScreen.fillall(3);
  mem = card().memory();
  EXPECT_EQ(std::count(mem, mem + 640 * 480, 3), 640 * 480);
  EXPECT_EQ(mem[640 * 480], 0);
  theScreen.hline(0, 639, 479, 9);
  EXPECT_EQ(card().memory()[640 * 480 - 1], 9);
}

TEST_F(DisplayTest, VesaOpenTakesTheFirstModeOffered) {
  vesaopen(nullptr);
  EXPECT_EQ(theScreen.curmode, 0x107);
  EXPECT_EQ(card().mode(), 0x107);
  EXPECT_EQ(theScreen.g_w, 1280);
  EXPECT_EQ(theScreen.g_h, 1024);
  EXPECT_EQ(theScreen.g_banks, 20);
  EXPECT_EQ(dacentry(card(), 9), (std::vector<int>{63, 0, 0}));
}

TEST_F(DisplayTest, ModeSetForgetsTheWindowPosition) {
  // The card puts its window back at position 0 on every mode set; a drawing whose first span
  // lies in the bank selected before must still switch to it.
  vesaopen(nullptr);
  theScreen.putpixel(1279, 1023, 4);
  ASSERT_EQ(theScreen.curbank, 19);
  screenclose(nullptr);
  for (auto reopen : {+[] { vesaopen(nullptr); }, +[] { ASSERT_TRUE(vesasetmode(0x107)); }}) {
    reopen();
    theScreen.putpixel(1279, 1023, 5);
    const uint8_t* mem = card().memory();
    EXPECT_EQ(mem[1280 * 1024 - 1], 5);
    EXPECT_EQ(mem[(1280 * 1024 - 1) & 0xFFFF], 0);
  }
}

TEST_F(DisplayTest, VesaCalls) {
  uint8_t info[256];
  ASSERT_TRUE(vesainfo(info));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 4), "VESA");
  EXPECT_EQ(info[4] | info[5] << 8, 0x0102);
  uint16_t listat = uint16_t(info[14] | info[15] << 8);
  std::vector<int> modes;
  for (size_t at = listat; (info[at] | info[at + 1] << 8) != 0xFFFF; at += 2)
    modes.push_back(info[at] | info[at + 1] << 8);
  EXPECT_EQ(modes, (std::vector<int>{0x100, 0x101, 0x103, 0x105, 0x107}));
  EXPECT_EQ(info[18] | info[19] << 8, 32);  // 2 MB in 64 KB units

  ModeInfo mi;
  EXPECT_FALSE(vesamodeinfo(0x102, &mi));  // a 16-colour mode: not offered
  EXPECT_FALSE(vesasetmode(0x4101));       // linear memory: not offered
  ASSERT_TRUE(vesamodeinfo(0x103, &mi));
  EXPECT_EQ(mi.XResolution, 800);
  EXPECT_EQ(mi.WinGranularity, 64);
  EXPECT_EQ(mi.WinASegment, 0xA000);
  EXPECT_EQ(mi.BitsPerPixel, 8);

  ASSERT_TRUE(vesasetmode(0x101));
  uint16_t mode = 0;
  ASSERT_TRUE(vesagetmode(&mode));
  EXPECT_EQ(mode, 0x101);

  EXPECT_TRUE(vesasetwindow(0, 4));
  uint16_t pos = 0;
  EXPECT_TRUE(vesagetwindow(0, &pos));
  EXPECT_EQ(pos, 4);
  EXPECT_FALSE(vesasetwindow(0, 32));  // past the end of video memory

  uint16_t bytes = 0, pixels = 0, lines = 0;
  ASSERT_TRUE(vesasetscanline(1024, &bytes, &pixels, &lines));
  EXPECT_EQ(bytes, 1024);
  EXPECT_EQ(lines, 2048);
  EXPECT_FALSE(vesasetscanline(100, &bytes, &pixels, &lines));  // narrower than the mode
  ASSERT_TRUE(vesagetscanline(&bytes, &pixels, &lines));
  EXPECT_EQ(pixels, 1024);
  ASSERT_TRUE(vesasetstart(0, 100));
  uint16_t x = 9, y = 9;
  ASSERT_TRUE(vesagetstart(&x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 100);
  EXPECT_FALSE(vesasetstart(0, 2000));  // the picture would run past video memory

  uint8_t bits = 0;
  ASSERT_TRUE(vesasetdacwidth(8, &bits));
  EXPECT_EQ(bits, 6);  // a fixed 6-bit DAC
  ASSERT_TRUE(vesagetdacwidth(&bits));
  EXPECT_EQ(bits, 6);

  // State save and restore brings back the palette and the window position.
  uint16_t blocks = 0;
  ASSERT_TRUE(vesastatesize(0x0F, &blocks));
  std::vector<uint8_t> state(size_t(blocks) * 64);
  vesasetwindow(0, 2);
  ASSERT_TRUE(vesasavestate(0x0F, state.data()));
  theScreen.setpalentry(5, 255, 255, 255);
  vesasetwindow(0, 0);
  ASSERT_TRUE(vesarestorestate(0x0F, state.data()));
  EXPECT_EQ(dacentry(card(), 5), (std::vector<int>{42, 0, 42}));
  vesagetwindow(0, &pos);
  EXPECT_EQ(pos, 2);
}

TEST_F(DisplayTest, DirectVesaDrawing) {
  ASSERT_TRUE(vesasetmode(0x101));
  ASSERT_TRUE(vesamodeinfo(0x101, &theScreen.modeinfo));
  vesafill(600, 102, 100, 5);  // cut at column 639
  const uint8_t* mem = card().memory();
  uint32_t a = 102 * 640 + 600;
  EXPECT_EQ(std::count(mem, mem + 640 * 480, 5), 40);
  EXPECT_EQ(mem[a], 5);
  EXPECT_EQ(mem[a + 39], 5);
  std::vector<uint8_t> run(100);
  for (size_t i = 0; i < run.size(); i++) run[i] = uint8_t(i + 1);
  vesacopy(200, 102, run.data(), 100);  // linear 65480: crosses into bank 1 at 65536
  mem = card().memory();
  EXPECT_EQ(std::vector<uint8_t>(mem + 65480, mem + 65580), run);
  vesabox(10, 10, 4, 3, 200);
  mem = card().memory();
  EXPECT_EQ(std::count(mem, mem + 640 * 480, 200), 12);
  EXPECT_EQ(mem[12 * 640 + 13], 200);
}

}  // namespace
