// Spans, clipping, the fill primitives, lines, surface copies and the palette calls.
#include <gtest/gtest.h>

#include <numeric>

#include "graph/surface.h"
#include "platform/machine/machine.h"
#include "tests/graph/canvas.h"
#include "tests/support/deathstyle.h"

namespace {

// Checks a surface's drawing and palette calls against worked results. Most tests walk a table of
// cases, draw each on a fresh canvas so nothing carries over, then compare the extent and the
// number of pixels of one colour; spans are clipped to the surface and then to the rectangle
// g_clip points at. The span operation is chosen by g_op and filtered by g_transparent, state that
// lives on the surface between calls. The palette tests need a machine in scope first, because
// their results are read back from its DAC.
TEST(Surface, RunsAreClippedToTheSurface) {
  struct Case {
    const char* what;
    void (*draw)(Surface&);
    std::string box;  // of colour 7
    int pixels;
  };
  const Case cases[] = {
      {"hline reversed", [](Surface& s) { s.hline(10, 5, 3, 7); }, "5,3-10,3", 6},
      {"hline past both ends", [](Surface& s) { s.hline(-20, 400, 0, 7); }, "0,0-319,0", 320},
      {"hline below the surface", [](Surface& s) { s.hline(0, 10, 200, 7); }, "", 0},
      {"hline right of it", [](Surface& s) { s.hline(320, 400, 5, 7); }, "", 0},
      {"vline reversed past the top", [](Surface& s) { s.vline(319, 199, -5, 7); },
       "319,0-319,199", 200},
      {"vline left of it", [](Surface& s) { s.vline(-1, 0, 10, 7); }, "", 0},
      {"fillbox wraps into the next row", [](Surface& s) { s.fillbox(318, 0, 5, 1, 7); },
       "0,0-319,1", 5},
      {"fillbox rows past the bottom", [](Surface& s) { s.fillbox(0, 198, 2, 5, 7); },
       "0,198-1,199", 4},
      {"fillbox at a negative offset", [](Surface& s) { s.fillbox(-5, 0, 10, 1, 7); }, "", 0},
      {"putpixel above the surface", [](Surface& s) { s.putpixel(3, -1, 7); }, "", 0},
      {"fillall", [](Surface& s) { s.fillall(7); }, "0,0-319,199", 64000},
  };
  for (const Case& c : cases) {
    Canvas cv;
    c.draw(cv.s);
    // The box is only the outer extent, so the count is needed beside it. The wrapping fillbox
    // spans 0,0-319,1 yet holds just 5 pixels: columns 318 and 319 of row 0 and columns 0 to 2 of
    // row 1.
    EXPECT_EQ(cv.box(7), c.box) << c.what;
    EXPECT_EQ(cv.count(7), c.pixels) << c.what;
  }
  Canvas cv;
  cv.s.fillbox(318, 0, 5, 1, 7);
  EXPECT_EQ(cv.at(318, 0), 7);
  EXPECT_EQ(cv.at(2, 1), 7);
  EXPECT_EQ(cv.at(3, 1), 0);
}

// Fills leave G_FILL behind in g_op, so code that draws and then copies must set g_op again. A
// fill clipped away entirely, here row 200 and column 400, leaves the old operation in place.
TEST(Surface, FillsSetGFillOnlyWhenTheyDraw) {
  Canvas cv;
  cv.s.g_op = G_EXCHANGE;
  cv.s.hline(0, 10, 200, 1);
  cv.s.vline(400, 0, 5, 1);
  EXPECT_EQ(cv.s.g_op, G_EXCHANGE);
  cv.s.hline(0, 10, 0, 1);
  EXPECT_EQ(cv.s.g_op, G_FILL);
}

TEST(Surface, ClipRectangleCutsEverySideOfASpan) {
  Rect clip{10, 20, 100, 50};  // columns 10-109, rows 20-69
  {
    Canvas cv;
    // The surface is given the rectangle's address, so clip has to outlive the drawing done
    // through it.
    cv.s.g_clip = &clip;
    cv.s.fillall(7);
    EXPECT_EQ(cv.box(7), "10,20-109,69");
    EXPECT_EQ(cv.count(7), 100 * 50);
  }
  struct Case {
    int16_t x0, x1, y;
    std::string box;
  };
  // Rows 19 and 70 lie one outside the clip's rows 20-69, which pins both edges: the bottom one is
  // y + h - 1, not y + h.
  for (const Case& c : std::vector<Case>{{0, 319, 30, "10,30-109,30"},
                                         {50, 60, 30, "50,30-60,30"},
                                         {0, 50, 19, ""},
                                         {0, 50, 70, ""},
                                         {0, 5, 30, ""},       // wholly left of the clip
                                         {200, 250, 30, ""}}) {  // wholly right of it
    Canvas cv;
    cv.s.g_clip = &clip;
    cv.s.hline(c.x0, c.x1, c.y, 7);
    EXPECT_EQ(cv.box(7), c.box) << c.x0 << ".." << c.x1 << " row " << c.y;
  }
  // Here x0 is the column, x1 and y the rows.
  for (const Case& c : std::vector<Case>{{5, 0, 199, ""},  // column 5 is left of the clip
                                         {50, 0, 199, "50,20-50,69"},
                                         {50, 0, 10, ""},
                                         {50, 80, 150, ""},
                                         {50, -5, 10, ""},     // above, from off the top
                                         {50, 100, 250, ""}}) {  // below, past the bottom
    Canvas cv;
    cv.s.g_clip = &clip;
    cv.s.vline(c.x0, c.x1, c.y, 7);
    EXPECT_EQ(cv.box(7), c.box) << "vline " << c.x0 << " " << c.x1 << ".." << c.y;
  }
  // A span from (100, 20) that runs on to column 49 of row 22.
  Canvas cv;
  cv.s.g_clip = &clip;
  // The length is 220 pixels to the end of row 20, all 320 of row 21 and 50 of row 22. The clip
  // keeps columns 100-109, 10-109 and 10-49 of those rows, hence 10 + 100 + 40.
  cv.s.fillspan(cv.s.pixelofs(100, 20), 220 + 320 + 50, 7);
  EXPECT_EQ(cv.count(7), 10 + 100 + 40);
  EXPECT_EQ(cv.at(100, 20), 7);
  EXPECT_EQ(cv.at(110, 20), 0);
  EXPECT_EQ(cv.at(9, 21), 0);
  EXPECT_EQ(cv.at(10, 21), 7);
  EXPECT_EQ(cv.at(49, 22), 7);
  EXPECT_EQ(cv.at(50, 22), 0);
}

TEST(Surface, OperationsAndTheKeyColour) {
  struct Case {
    uint16_t op;
    int16_t key;
    std::vector<uint8_t> pixels, bytes;
    std::vector<uint8_t> wantpixels, wantbytes;
  };
  // The key is compared with the caller's bytes, whichever way the data moves. With G_COPYFROM and
  // key 0, bytes 0,5,0,7 become 0,2,0,4: the zero bytes are kept and the others take the pixel.
  // G_FILL takes its colour from the first byte alone, so key 6 with colour 6 draws nothing. A key
  // no byte can equal, such as -1 or 300, switches the test off.
  const Case cases[] = {
      {G_COPYINTO, -1, {9, 9, 9, 9}, {0, 5, 0, 7}, {0, 5, 0, 7}, {0, 5, 0, 7}},
      {G_COPYINTO, 0, {9, 9, 9, 9}, {0, 5, 0, 7}, {9, 5, 9, 7}, {0, 5, 0, 7}},
      {G_COPYINTO, 300, {9, 9, 9, 9}, {0, 5, 0, 7}, {0, 5, 0, 7}, {0, 5, 0, 7}},  // no key
      {G_COPYFROM, -1, {1, 2, 3, 4}, {0, 5, 0, 7}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {G_COPYFROM, 0, {1, 2, 3, 4}, {0, 5, 0, 7}, {1, 2, 3, 4}, {0, 2, 0, 4}},
      {G_EXCHANGE, -1, {1, 2, 3, 4}, {0, 5, 0, 7}, {0, 5, 0, 7}, {1, 2, 3, 4}},
      {G_EXCHANGE, 0, {1, 2, 3, 4}, {0, 5, 0, 7}, {1, 5, 3, 7}, {0, 2, 0, 4}},
      {G_FILL, 6, {1, 2, 3, 4}, {6}, {1, 2, 3, 4}, {6}},
      {G_FILL, 5, {1, 2, 3, 4}, {6}, {6, 6, 6, 6}, {6}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> mem = c.pixels, bytes = c.bytes;
    // The surface draws straight into mem, which is why the vector can be compared after the call.
    Surface s(mem.data(), 4, 1);
    s.g_op = c.op;
    s.g_transparent = c.key;
    s.spanop(0, bytes.data(), 4);
    EXPECT_EQ(mem, c.wantpixels) << "op " << c.op << " key " << c.key;
    EXPECT_EQ(bytes, c.wantbytes) << "op " << c.op << " key " << c.key;
  }
  // An exchange longer than the engine's scratch buffer.
  Canvas cv(100, 10, 1);
  std::vector<uint8_t> bytes(1000);
  std::iota(bytes.begin(), bytes.end(), 0);
  std::vector<uint8_t> before = bytes;
  // Every byte must land in its own place on both sides, so a piece swapped at the wrong offset
  // would show in one of the two comparisons.
  cv.s.g_op = G_EXCHANGE;
  cv.s.spanop(0, bytes.data(), 1000);
  EXPECT_EQ(cv.mem, before);
  EXPECT_EQ(bytes, std::vector<uint8_t>(1000, 1));
}

TEST(Surface, FrameBox) {
  struct Case {
    int16_t x, y, w, h, t;
    int pixels;
  };
  // A 10x6 frame 2 thick leaves a hole of 6x2, so 60 - 12 pixels. At thickness 3 the top and
  // bottom bands fill all 6 rows, and a larger thickness must not spill outside the box.
  for (const Case& c : std::vector<Case>{{10, 10, 10, 6, 2, 60 - 12},
                                         {10, 10, 10, 6, 3, 60},  // bands meet
                                         {10, 10, 10, 6, 9, 60},
                                         {10, 10, 1, 6, 2, 6},
                                         {10, 10, 10, 6, 0, 0},
                                         {0, 200, 10, 6, 1, 0}}) {
    Canvas cv;
    cv.s.framebox(c.x, c.y, c.w, c.h, c.t, 7);
    EXPECT_EQ(cv.count(7), c.pixels) << c.w << "x" << c.h << " t " << c.t;
  }
  Canvas cv;
  cv.s.framebox(10, 10, 10, 6, 2, 7);
  EXPECT_EQ(cv.box(7), "10,10-19,15");
  // The hole covers columns 12-17 and rows 12-13. These probes take its first corner and the band
  // pixels just left and right of it.
  EXPECT_EQ(cv.at(12, 12), 0);
  EXPECT_EQ(cv.at(11, 12), 7);
  EXPECT_EQ(cv.at(18, 13), 7);
}

std::vector<std::pair<int, int>> points(const Canvas& cv) {
  std::vector<std::pair<int, int>> p;
  // Scanning by rows gives the order the expected lists must use, whichever way a line was drawn.
  // Any colour but 0 counts as a point.
  for (int y = 0; y < cv.s.g_h; y++)
    for (int x = 0; x < cv.s.g_w; x++)
      if (cv.at(x, y)) p.push_back({x, y});
  return p;
}

TEST(Surface, Lines) {
  struct Case {
    int16_t x0, y0, x1, y1;
    std::vector<std::pair<int, int>> want;  // sorted by row, then column
  };
  const Case cases[] = {
      {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {4, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      {0, 4, 4, 0, {{4, 0}, {3, 1}, {2, 2}, {1, 3}, {0, 4}}},
      {3, 3, 3, 1, {{3, 1}, {3, 2}, {3, 3}}},
      {-2, 0, 2, 4, {{0, 2}, {1, 3}, {2, 4}}},  // points outside are not drawn
  };
  for (const Case& c : cases) {
    Canvas cv(10, 10);
    // The first two cases swap the end points and expect the same pixels, so a line can be erased
    // by drawing it from either end.
    cv.s.line(c.x0, c.y0, c.x1, c.y1, 1);
    EXPECT_EQ(points(cv), c.want) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
  }
  // The single-octant walk of (2,2)-(6,4) (its error starts at 0, so y steps at once) and
  // its four mirrorings.
  const std::vector<std::pair<int, int>> octant[4] = {
      {{2, 2}, {3, 3}, {4, 3}, {5, 4}, {6, 4}},
      {{2, 2}, {3, 3}, {3, 4}, {4, 5}, {4, 6}},
      {{2, 2}, {3, 1}, {3, 0}, {4, -1}, {4, -2}},
      {{2, 2}, {3, 1}, {4, 1}, {5, 0}, {6, 0}},
  };
  // Orientation 1 goes right and down as given, 2 swaps the two axes, 3 swaps them and goes up,
  // and 4 only goes up.
  for (int16_t o = 1; o <= 4; o++) {
    Canvas cv(10, 10);
    cv.s.octantline(2, 2, 6, 4, 1, o);
    std::vector<std::pair<int, int>> want;
    // Orientation 3 climbs to rows -1 and -2, which are off the canvas and so cannot be drawn. No
    // column needs the same test, as they all lie within 2-6.
    for (auto p : octant[o - 1])
      if (p.second >= 0) want.push_back(p);
    // Orientations 3 and 4 are listed in walking order, bottom to top, while points() reports from
    // the top.
    std::sort(want.begin(), want.end(), [](auto a, auto b) {
      return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    EXPECT_EQ(points(cv), want) << "orientation " << o;
  }
  Canvas cv(10, 10);
  // An orientation outside 1-4 draws nothing and does not assert.
  cv.s.octantline(2, 2, 6, 4, 1, 5);
  EXPECT_EQ(cv.count(1), 0);
}

TEST(SurfaceDeath, ProgrammingErrorsAreAsserted) {
  GTEST_FLAG_SET(death_test_style, kdeathstyle);
  // The second canvas is one row shorter, so only the height comparison can fail.
  Canvas cv(10, 10), other(10, 9);
  uint8_t b = 0;
  // The statement runs in a child process, so the bad g_op does not reach the cv used by the
  // checks below.
  EXPECT_DEATH(
      {
        cv.s.g_op = 7;
        cv.s.spanop(0, &b, 1);
      },
      "Assertion failed: g_op == G_COPYINTO, file .*surface.cpp, line [0-9]+");
  EXPECT_DEATH(cv.s.copysurface(&other.s),
               "Assertion failed: src != 0 && src->g_w == g_w && src->g_h == g_h, file");
  EXPECT_DEATH(cv.s.copysurface(nullptr), "Assertion failed: src != 0");
  EXPECT_DEATH(cv.s.octantline(5, 0, 0, 0, 1, 1),
               "Assertion failed: dx >= 0 && dy >= 0 && dx >= dy, file");
  // Both differences are positive here, 2 and 3, so it is the slope alone that breaks the
  // precondition.
  EXPECT_DEATH(cv.s.octantline(0, 0, 2, 3, 1, 1), "dx >= dy");
}

TEST(Surface, CopiesBetweenSurfaces) {
  Canvas src(320, 200), dst(320, 200, 9);
  std::iota(src.mem.begin(), src.mem.end(), 0);
  // The operation is read from the surface being called, the destination, not from the source.
  dst.s.g_op = G_COPYINTO;
  dst.s.copysurface(&src.s);
  EXPECT_EQ(dst.mem, src.mem);

  struct Case {
    const char* what;
    Rect clip;  // of the source; w 0 for none
    int16_t x, y, sx, sy, w, h;
    std::string box;  // where the copy of colour 5 lands
  };
  // In the clipped case the source covers columns 10-39 and rows 20-34, and the clip keeps 15-24
  // and 25-29. The copy moves by the same 5 columns and 5 rows, landing at 105,55 rather than
  // closing up to 100,50.
  const Case cases[] = {
      {"rectangle", {0, 0, 0, 0}, 100, 50, 10, 20, 30, 15, "100,50-129,64"},
      {"source clip cuts it", {15, 25, 10, 5}, 100, 50, 10, 20, 30, 15, "105,55-114,59"},
      {"no overlap with the clip", {200, 0, 10, 10}, 100, 50, 10, 20, 30, 15, ""},
      {"full-width rows in one run", {0, 0, 0, 0}, 0, 100, 0, 0, 320, 40, "0,100-319,139"},
      {"destination past the bottom", {0, 0, 0, 0}, 0, 190, 0, 0, 20, 40, "0,190-19,199"},
      {"source past its end", {0, 0, 0, 0}, 0, 0, 0, 200, 20, 10, ""},
  };
  for (const Case& c : cases) {
    Canvas from(320, 200, 0), to(320, 200, 0);
    // Colour 5 marks the source rectangle the case names, clipped or not.
    from.s.fillbox(c.sx, c.sy, c.w, c.h, 5);
    Rect clip = c.clip;
    // Set after the marking fill, since fills obey g_clip as well and would mark only the part
    // inside it.
    if (clip.w) from.s.g_clip = &clip;
    to.s.g_op = G_COPYINTO;
    to.s.blit(c.x, c.y, &from.s, c.sx, c.sy, c.w, c.h);
    EXPECT_EQ(to.box(5), c.box) << c.what;
  }
  // Source bytes arrive in order.
  Canvas to(320, 200, 0);
  to.s.g_op = G_COPYINTO;
  to.s.blit(5, 5, &src.s, 1, 1, 3, 2);
  EXPECT_EQ(to.at(5, 5), src.at(1, 1));
  EXPECT_EQ(to.at(7, 6), src.at(3, 2));
}

TEST(Surface, GetPixelOutsideGivesZero) {
  Canvas cv(10, 10, 4);
  EXPECT_EQ(cv.s.getpixel(3, 3), 4);
  EXPECT_EQ(cv.s.getpixel(-1, 3), 0);
  EXPECT_EQ(cv.s.getpixel(3, 10), 0);
  // A key equal to the pixel's colour must neither hide the pixel from getpixel nor be changed by
  // the call.
  cv.s.g_transparent = 4;
  EXPECT_EQ(cv.s.getpixel(3, 3), 4);
  EXPECT_EQ(cv.s.g_transparent, 4);
}

// ---- the palette, through the machine's DAC ------------------------------------------------

std::vector<int> dacentry(platform::Machine& m, int i) {
  // The DAC holds three bytes per entry, red, green and blue, each a 6-bit level of 0-63.
  const uint8_t* d = m.video.dac();
  return {d[3 * i], d[3 * i + 1], d[3 * i + 2]};
}

TEST(Palette, EntriesAndBlocks) {
  platform::ScopedMachine m;
  Surface s;
  struct Case {
    uint8_t index, r, g, b;
    std::vector<int> dac;
  };
  // Components come in as 8 bits and lose their low two: 255 becomes 63, 4 becomes 1 and 3 becomes
  // 0.
  for (const Case& c : std::vector<Case>{
           {255, 255, 255, 255, {63, 63, 63}}, {128, 4, 0, 0, {1, 0, 0}}, {129, 3, 0, 0, {0, 0, 0}}}) {
    s.setpalentry(c.index, c.r, c.g, c.b);
    EXPECT_EQ(dacentry(*m, c.index), c.dac) << int(c.index);
  }

  uint8_t table[256 * 3];
  for (int i = 0; i < 768; i++) table[i] = uint8_t(i % 256);
  // The last argument is the right shift applied to each component. The table is indexed by
  // palette entry, not from the start of the block, so entry 255 comes from bytes 765-767.
  s.setpalblock(table, 250, 20, 2);  // cut at 256
  EXPECT_EQ(dacentry(*m, 255), (std::vector<int>{table[765] >> 2, table[766] >> 2, table[767] >> 2}));
  // A negative start is raised to 0 without shortening the count, so entries 0 and 1 are both
  // written.
  s.setpalblock(table, -5, 2, 0);  // from 0, 6-bit values masked by the DAC
  EXPECT_EQ(dacentry(*m, 1), (std::vector<int>{3, 4, 5}));

  uint8_t back[256 * 3] = {};
  s.getpalblock(back, 1, 1);
  EXPECT_EQ(back[3], 3);
  EXPECT_EQ(back[0], 0);  // untouched: entries keep their places in the table

  // A null colour fills with white.
  s.fillpal(nullptr, 10, 3);
  EXPECT_EQ(dacentry(*m, 12), (std::vector<int>{63, 63, 63}));
  uint8_t red[3] = {40, 0, 0};
  // Only entries 254 and 255 exist for this run of five. The colour is already in 6-bit levels and
  // is stored unshifted.
  s.fillpal(red, 254, 5);
  EXPECT_EQ(dacentry(*m, 255), (std::vector<int>{40, 0, 0}));

  // The grey level is the distance from the start, so entry 255 gets 55 and levels 56-63 are
  // dropped.
  s.greypal(200);  // 64 entries, cut at 255
  EXPECT_EQ(dacentry(*m, 200), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(dacentry(*m, 255), (std::vector<int>{55, 55, 55}));

  // The range 0 to 3 includes its last entry, and the 4 is the number of steps.
  s.fadepal(10, 20, 30, 0, 3, 4);
  for (int i = 0; i <= 3; i++) EXPECT_EQ(dacentry(*m, i), (std::vector<int>{10, 20, 30}));
  EXPECT_NE(dacentry(*m, 4), (std::vector<int>{10, 20, 30}));

  s.defaultpal();
  // The low three bits of the index switch on red, green and blue at level 47, so 3 is red with
  // green. Entries 9-15 repeat that at 63, while 7 and 8 are greys with levels of their own.
  const std::vector<std::vector<int>> want = {
      {0, 0, 0},    {47, 0, 0},   {0, 47, 0},   {47, 47, 0},  {0, 0, 47},   {47, 0, 47},
      {0, 47, 47},  {48, 48, 48}, {32, 32, 32}, {63, 0, 0},   {0, 63, 0},   {63, 63, 0},
      {0, 0, 63},   {63, 0, 63},  {0, 63, 63},  {63, 63, 63}};
  for (int i = 0; i < 16; i++) EXPECT_EQ(dacentry(*m, i), want[size_t(i)]) << i;
  EXPECT_EQ(dacentry(*m, 255), (std::vector<int>{63, 63, 63}));
}

TEST(Palette, FadeStepsTowardsTheTarget) {
  platform::ScopedMachine m;
  Surface s;
  uint8_t black[3] = {0, 0, 0};
  s.fillpal(black, 0, 1);
  // Watch the DAC writes: each step writes the block once, then the target.
  uint32_t before = m->video.palversion();
  uint8_t target[256 * 3] = {};
  target[0] = 60;
  s.fadepal(target, 0, 0, 3);
  EXPECT_EQ(m->video.palversion() - before, 4u);
  EXPECT_EQ(dacentry(*m, 0), (std::vector<int>{60, 0, 0}));
}

}  // namespace
