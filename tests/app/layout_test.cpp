// The screen layout, pixel by pixel on theScreen: bars and bends, piano keys, the layout
// switch, labels and the selection, the heartbeat and the progress text.
#include "app/draw.h"
#include "app/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/echo.h"
#include "app/keyboard.h"
#include "app/program.h"
#include "tests/app/screenfixture.h"

namespace {

using Layout = ScreenApp;

constexpr uint8_t kBack = 7;  // a colour the layout never draws, to see what it touched

std::vector<int> dacentry(platform::VideoCard& c, int i) {
  return {c.dac()[3 * i], c.dac()[3 * i + 1], c.dac()[3 * i + 2]};
}

TEST_F(Layout, PaletteRedsGreysAndWhite) {
  const struct {
    int entry;
    std::vector<int> dac;  // 6-bit components
  } cases[] = {
      {128, {0, 0, 0}}, {129, {1, 0, 0}},    {191, {63, 0, 0}},   {192, {0, 0, 0}},
      {200, {8, 8, 8}}, {253, {61, 61, 61}}, {254, {62, 62, 62}}, {255, {63, 63, 63}},
  };
  for (const auto& c : cases) EXPECT_EQ(dacentry(card(), c.entry), c.dac) << c.entry;
  // Below 128 the mode's own palette stays.
  platform::ScopedMachine other;
  screenopen(&theScreen);
  for (int i : {0, 16, 100, 126, 127})
    EXPECT_EQ(dacentry(card(), i), dacentry(other->video, i)) << i;
}

TEST_F(Layout, RowsAndColumns) {
  EXPECT_EQ(rowy(0), 9);
  EXPECT_EQ(rowy(15), 144);
  EXPECT_EQ(notex(0), 67);
  EXPECT_EQ(notex(126), 319);
  EXPECT_EQ(notex(127), 321);
}

// A bar is 9 pixels in the velocity's red at x = 67 + 2n; nothing else changes.
TEST_F(Layout, BarsShowTheVelocity) {
  kr().keylayout = 0;
  const struct {
    int16_t channel, note, velocity;
    uint8_t entry;
  } cases[] = {
      {0, 0, 127, 191}, {5, 60, 127, 191}, {15, 126, 64, 160}, {3, 10, 1, 128}, {3, 11, 2, 129},
  };
  for (const auto& c : cases) {
    theScreen.fillall(kBack);
    drawnote(c.channel, c.note, c.velocity, 0);
    int x = 67 + 2 * c.note, y = 9 + 9 * c.channel;
    int drawn = 0;
    for (int v = 0; v < 200; v++)
      for (int h = 0; h < 320; h++)
        if (px(h, v) != kBack) {
          drawn++;
          EXPECT_EQ(h, x) << "note " << c.note;
          EXPECT_TRUE(v >= y && v <= y + 8) << "note " << c.note << " row " << v;
          EXPECT_EQ(px(h, v), c.entry) << "note " << c.note;
        }
    EXPECT_EQ(drawn, 9) << "note " << c.note;
  }
}

// Rows 0-4 of a bent bar, and 8-4 the same: the ends stay, the middle moves furthest.
TEST_F(Layout, BendShiftsTheMiddleOfTheBar) {
  kr().keylayout = 0;
  const struct {
    int16_t bend;
    int offsets[5];
  } cases[] = {
      {8191, {0, 0, 1, 2, 3}},
      {4096, {0, 0, 1, 1, 2}},
      {-8192, {0, -1, -2, -3, -4}},
      {-1, {0, 0, 0, 0, 0}},  // bent, but by less than a pixel
  };
  for (const auto& c : cases) {
    theScreen.fillall(kBack);
    drawnote(2, 40, 100, c.bend);
    int x = notex(40), y = rowy(2);
    for (int r = 0; r < 9; r++) {
      int want = x + c.offsets[r < 5 ? r : 8 - r];
      std::vector<int> at;
      for (int h = x - 6; h <= x + 6; h++)
        if (px(h, y + r) != kBack) at.push_back(h);
      EXPECT_EQ(at, std::vector<int>{want}) << "bend " << c.bend << " row " << r;
      EXPECT_EQ(px(want, y + r), 178) << "bend " << c.bend << " row " << r;
    }
    // Erasing with the same bend takes every pixel back to black (entry 128).
    erasenote(2, 40, c.bend);
    for (int r = 0; r < 9; r++)
      for (int h = x - 6; h <= x + 6; h++)
        EXPECT_NE(px(h, y + r), 178) << "bend " << c.bend << " left at " << h << "," << y + r;
  }
}

// One idle octave of the piano layout, column by column: g the light grey left edge of a
// white key (253), W white (255), b an idle black key (0), . not drawn.
const char* const kIdleOctave[9] = {
    "gWbbWbbWWgWbbWbbWbbWW", "gWbbWbbWWgWbbWbbWbbWW", "gWbbWbbWWgWbbWbbWbbWW",
    "gWbbWbbWWgWbbWbbWbbWW", "gWWgWWgWWgWWgWWgWWgWW", "gWWgWWgWWgWWgWWgWWgWW",
    "gWWgWWgWWgWWgWWgWWgWW", "gWWgWWgWWgWWgWWgWWgWW", ".....................",
};

uint8_t entryof(char c) {
  switch (c) {
    case 'g':
      return 253;
    case 'W':
      return 255;
    case 'b':
      return 0;
    default:
      return kBack;
  }
}

TEST_F(Layout, IdlePianoOctave) {
  theScreen.fillall(kBack);
  for (int16_t n = 24; n < 36; n++) drawnote(4, n, 0, 0);
  int x0 = 67 + 2 * 21, y0 = rowy(4);
  for (int r = 0; r < 9; r++)
    for (int k = 0; k < 21; k++)
      EXPECT_EQ(px(x0 + k, y0 + r), entryof(kIdleOctave[r][k])) << "column " << k << " row " << r;
  // Nothing beside the octave.
  for (int r = 0; r < 9; r++) {
    EXPECT_EQ(px(x0 - 1, y0 + r), kBack);
    EXPECT_EQ(px(x0 + 21, y0 + r), kBack);
  }
}

// A sounding key in the velocity's red, its left edge two entries darker; the bend is not
// shown in this layout.
TEST_F(Layout, PressedPianoKeys) {
  const struct {
    const char* what;
    int16_t note, velocity, bend;
    struct Column {
      int dx, top, bottom;  // rows from the cell's top
      uint8_t entry;
    } cols[3];
    int ncols;
  } cases[] = {
      {"C at 127", 60, 127, 0, {{0, 0, 7, 189}, {1, 0, 7, 191}, {2, 4, 7, 191}}, 3},
      {"D at 2 reaches entry 127", 62, 2, 0, {{0, 4, 7, 127}, {1, 0, 7, 129}, {2, 4, 7, 129}}, 3},
      {"E full right edge", 64, 64, 0, {{0, 4, 7, 158}, {1, 0, 7, 160}, {2, 0, 7, 160}}, 3},
      {"F full left edge, bent", 65, 64, 8191, {{0, 0, 7, 158}, {1, 0, 7, 160}, {2, 4, 7, 160}}, 3},
      {"C# upper half", 61, 100, 0, {{0, 0, 3, 178}, {1, 0, 3, 178}, {}}, 2},
      {"note 127, the last G", 127, 127, 0, {{0, 4, 7, 189}, {1, 0, 7, 191}, {2, 4, 7, 191}}, 3},
  };
  for (const auto& c : cases) {
    theScreen.fillall(kBack);
    drawnote(1, c.note, c.velocity, c.bend);
    const int keyx[12] = {0, 2, 3, 5, 6, 9, 11, 12, 14, 15, 17, 18};
    int x = 67 + 21 * (c.note / 12) + keyx[c.note % 12];
    int y = rowy(1);
    int want = 0;
    for (int i = 0; i < c.ncols; i++) {
      const auto& col = c.cols[i];
      for (int r = col.top; r <= col.bottom; r++)
        EXPECT_EQ(px(x + col.dx, y + r), col.entry)
            << c.what << " column " << col.dx << " row " << r;
      want += col.bottom - col.top + 1;
    }
    int drawn = 0;
    for (int v = 0; v < 200; v++)
      for (int h = 0; h < 320; h++) drawn += px(h, v) != kBack;
    EXPECT_EQ(drawn, want) << c.what;
  }
  EXPECT_EQ(67 + 21 * 10 + 12 + 2, 291) << "note 127 ends at x 291";
}

TEST_F(Layout, Note127IsOffTheScreenInTheBarLayout) {
  kr().keylayout = 0;
  theScreen.fillall(kBack);
  std::vector<uint8_t> before = frame();
  drawnote(3, 127, 127, 0);
  drawnote(3, 127, 127, 8191);
  EXPECT_EQ(frame(), before);
  drawnote(3, 126, 127, 0);
  EXPECT_EQ(px(319, rowy(3)), 191) << "note 126 is the last column";
}

// The echo run's screen with notes sounding, some of them bent, and the labels drawn.
void sounding() {
  Program& p = kr();
  const struct {
    int16_t c, n, v, b;
  } notes[] = {{0, 0, 127, 8191}, {0, 30, 127, -8192},  {0, 60, 100, 8191}, {0, 61, 90, 8191},
               {7, 64, 20, 0},    {15, 126, 127, 4096}, {15, 127, 60, 0},   {9, 36, 2, 0}};
  for (const auto& x : notes) {
    p.notevel[x.c][x.n] = uint8_t(x.v);
    p.notebend[x.c][x.n] = x.b;
  }
}

// The echo run's first picture in a layout: a clear screen, every cell, the labels.
void firstpicture(int16_t layout) {
  theScreen.fillall(0);
  kr().keylayout = layout;
  setlayout(layout);
  drawlabels();
}

// K twice gives back the first picture, and each switch shows what the first picture in the
// new layout shows: every note redrawn, nothing of the old layout left.
TEST_F(Layout, KTwiceRestoresTheFirstLayout) {
  sounding();
  for (int16_t first : {0, 1}) {
    SCOPED_TRACE(first);
    firstpicture(int16_t(1 - first));
    std::vector<uint32_t> otherseen = colours();
    firstpicture(first);
    std::vector<uint8_t> start = frame();
    std::vector<uint32_t> startseen = colours();

    EXPECT_EQ(keycommand(echokeys(), 'k'), 0);
    EXPECT_EQ(kr().keylayout, 1 - first);
    EXPECT_EQ(framediff(colours(), otherseen), "");
    EXPECT_EQ(keycommand(echokeys(), 'K'), 0);
    EXPECT_EQ(kr().keylayout, first);
    EXPECT_EQ(framediff(colours(), startseen), "");
    if (first == 0) {
      EXPECT_EQ(framediff(frame(), start), "") << "the piano's erase clears the whole strip";
    }
  }
}

TEST_F(Layout, SetNoteRedrawsOnlyItsCell) {
  kr().keylayout = 0;
  theScreen.fillall(0);
  setnote(2, 30, 127, 0);
  EXPECT_EQ(px(notex(30), rowy(2) + 4), 191);
  setnote(2, 30, 127, 8191);  // a repeated note: the old bar goes, the bent one comes
  EXPECT_EQ(px(notex(30), rowy(2) + 4), 128);
  EXPECT_EQ(px(notex(30) + 3, rowy(2) + 4), 191);
  setnote(2, 30, 0, 0);
  for (int r = 0; r < 9; r++)
    for (int h = notex(30) - 4; h <= notex(30) + 4; h++) EXPECT_NE(px(h, rowy(2) + r), 191);
  EXPECT_EQ(kr().notevel[2][30], 0);
}

TEST_F(Layout, LabelsShowTheVoiceAndTheSelection) {
  kr().midispec = GS;
  kr().program[9] = 8;
  kr().curchannel = 3;
  theScreen.fillall(kBack);
  drawlabels();
  for (int c = 0; c < 16; c++) {
    uint8_t bg = c == 3 ? 191 : 0;
    EXPECT_EQ(textat(c == 9 ? "Room    " : "GrandPno", 2, rowy(int16_t(c)), 255, bg), "")
        << "channel " << c;
    EXPECT_EQ(px(1, rowy(int16_t(c))), kBack);
    EXPECT_EQ(px(66, rowy(int16_t(c))), kBack);
    EXPECT_EQ(px(2, rowy(int16_t(c)) + 8), kBack) << "the label is 8 rows high";
  }

  // The selection moves, and both labels are redrawn.
  EXPECT_EQ(keycommand(echokeys(), Key::Down), 0);
  EXPECT_EQ(kr().curchannel, 4);
  EXPECT_EQ(textat("GrandPno", 2, rowy(3), 255, 0), "");
  EXPECT_EQ(textat("GrandPno", 2, rowy(4), 255, 191), "");
  // A shorter name clears the rest of the old one.
  kr().msbank[4] = 127;
  kr().program[4] = 7;  // GS "hnkytnk", seven characters
  drawlabel(4);
  EXPECT_EQ(textat("hnkytnk ", 2, rowy(4), 255, 191), "");
  drawlabel(-1);
  drawlabel(16);  // nothing drawn for channels that are not there
}

TEST_F(Layout, SelectionRunsThroughNone) {
  const struct {
    int16_t from;
    uint16_t key;
    int16_t to;
  } cases[] = {
      {-1, Key::Up, 15},  {15, Key::Up, 14},   {0, Key::Up, -1},
      {-1, Key::Down, 0}, {14, Key::Down, 15}, {15, Key::Down, -1},
  };
  for (const auto& c : cases) {
    kr().curchannel = c.from;
    drawlabels();
    keycommand(echokeys(), c.key);
    EXPECT_EQ(kr().curchannel, c.to) << c.from;
    for (int16_t ch = 0; ch < 16; ch++)
      EXPECT_EQ(px(2, rowy(ch) + 7), ch == c.to ? 191 : 0)
          << "from " << c.from << " channel " << ch;
  }
  kr().curchannel = 0;
  for (int i = 0; i < 16; i++) keycommand(echokeys(), Key::Down);
  EXPECT_EQ(kr().curchannel, -1);
}

// The longest names have nine characters: the ninth cell reaches x = 73, over the first note
// columns, until those notes are drawn again.
TEST_F(Layout, NineCharacterNameReachesX73) {
  kr().midispec = GS;
  kr().msbank[0] = 127;
  kr().program[0] = 62;  // "electgtr2"
  theScreen.fillall(kBack);
  drawlabel(0);
  EXPECT_EQ(textat("electgtr2", 2, rowy(0), 255, 0), "");
  for (int r = 0; r < 8; r++) {
    EXPECT_NE(px(73, rowy(0) + r), kBack);
    EXPECT_EQ(px(74, rowy(0) + r), kBack);
  }
  kr().keylayout = 0;
  drawnote(0, 3, 127, 0);  // x 73
  EXPECT_EQ(px(73, rowy(0)), 191);
}

TEST_F(Layout, HeartbeatAtTicks0And3Of18) {
  const struct {
    int64_t ticks;
    int before, after;  // the square's colour
  } cases[] = {
      {18 * 40, kBack, 255}, {18 * 40 + 1, 255, 255}, {18 * 40 + 3, 255, 0},  {18 * 40 + 17, 0, 0},
      {18 * 41, 0, 255},     {18 * 41 + 2, 255, 255}, {18 * 41 + 21, 255, 0},
  };
  theScreen.fillall(kBack);
  auto& m = platform::machine();
  for (const auto& c : cases) {
    EXPECT_EQ(px(3, 192), c.before) << c.ticks;
    m.heldticks = c.ticks;
    heartbeat();
    for (int y = 190; y < 199; y++)
      for (int x = 1; x < 10; x++) {
        bool in = x >= 3 && x <= 7 && y >= 192 && y <= 196;
        EXPECT_EQ(px(x, y), in ? c.after : kBack) << c.ticks << " at " << x << "," << y;
      }
  }
}

TEST_F(Layout, ProgressTextIsDrawnOverTheLast) {
  theScreen.fillall(kBack);
  drawprogress(100);
  drawprogress(42);
  EXPECT_EQ(textat("init...42%%", 100, 100, 255, 0), "") << "nothing cleared in between";
  EXPECT_EQ(px(99, 100), kBack);
  EXPECT_EQ(px(100 + 88, 100), kBack);
}

}  // namespace
