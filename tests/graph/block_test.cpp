// Blocks, packed images and the pointer sprite.
#include <gtest/gtest.h>

#include <cstring>

#include "graph/display.h"
#include "graph/packedimage.h"
#include "tests/graph/canvas.h"
#include "tests/graph/screen.h"
#include "tests/support/deathstyle.h"

namespace {

// A w x h block whose byte at (column c, row r) is 1 + c + 16 r.
std::vector<uint8_t> block(int w, int h) {
  std::vector<uint8_t> b(size_t(w) * h);
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) b[size_t(r) * w + c] = uint8_t(1 + c + 16 * r);
  return b;
}

TEST(Block, PutBlockIsClippedToTheClipArea) {
  struct Case {
    const char* what;
    int16_t x, y, w, h;
    Rect clip;  // w 0: none
    std::string box;
    int firstcol, firstrow;  // block column and row at the box's top-left corner
  };
  const Case cases[] = {
      {"left edge", -4, 10, 16, 16, {0, 0, 0, 0}, "0,10-11,25", 4, 0},
      {"bottom-right corner", 316, 196, 8, 8, {0, 0, 0, 0}, "316,196-319,199", 0, 0},
      {"top edge", 5, -3, 4, 4, {0, 0, 0, 0}, "5,0-8,0", 0, 3},
      {"inside", 5, 5, 4, 4, {0, 0, 0, 0}, "5,5-8,8", 0, 0},
      {"clip rectangle", 5, 5, 10, 10, {8, 7, 3, 2}, "8,7-10,8", 3, 2},
      {"wholly above", 5, -20, 8, 8, {0, 0, 0, 0}, "", 0, 0},
      {"wholly left", -20, 5, 8, 8, {0, 0, 0, 0}, "", 0, 0},
      {"below", 5, 200, 8, 8, {0, 0, 0, 0}, "", 0, 0},
      {"above the clip, from off the top", 50, -5, 4, 10, {10, 20, 100, 50}, "", 0, 0},
  };
  for (const Case& c : cases) {
    Canvas cv;
    Rect clip = c.clip;
    if (clip.w) cv.s.g_clip = &clip;
    std::vector<uint8_t> b = block(c.w, c.h);
    b.resize(b.size() + 4096, 0xEE);  // bytes past the block: never drawn
    cv.s.g_op = G_COPYINTO;
    cv.s.putblock(c.x, c.y, b.data(), c.w, c.h);
    Canvas any = cv;
    for (uint8_t& v : any.mem) v = v ? 1 : 0;
    EXPECT_EQ(any.box(1), c.box) << c.what;
    if (c.box.empty()) continue;
    int bx = std::max<int>(c.x, clip.w ? clip.x : 0), by = std::max<int>(c.y, clip.w ? clip.y : 0);
    EXPECT_EQ(cv.at(bx, by), 1 + c.firstcol + 16 * c.firstrow) << c.what;
  }
}

TEST(Block, CopyFromThenIntoLeavesTheSurfaceAsItWas) {
  Canvas cv;
  for (size_t i = 0; i < cv.mem.size(); i++) cv.mem[i] = uint8_t(i * 7);
  std::vector<uint8_t> before = cv.mem, saved(16 * 16, 0);
  cv.s.g_op = G_COPYFROM;
  cv.s.putblock(310, 190, saved.data(), 16, 16);
  EXPECT_EQ(saved[0], cv.at(310, 190));
  EXPECT_EQ(saved[9 * 16 + 9], cv.at(319, 199));
  EXPECT_EQ(saved[10], 0);  // past the right edge: untouched
  cv.s.fillall(0);
  cv.s.g_op = G_COPYINTO;
  cv.s.putblock(310, 190, saved.data(), 16, 16);
  for (int y = 190; y < 200; y++)
    for (int x = 310; x < 320; x++) ASSERT_EQ(cv.at(x, y), before[size_t(y) * 320 + x]);
  // G_FILL takes the one byte for every row.
  uint8_t colour = 4;
  cv.s.g_op = G_FILL;
  cv.s.putblock(0, 0, &colour, 3, 3);
  EXPECT_EQ(cv.count(4), 9);
}

// A packed image record built word by word.
struct Record {
  std::vector<uint16_t> words;
  PackedImage* image() {
    words[0] = uint16_t(words.size() * 2);
    return reinterpret_cast<PackedImage*>(words.data());
  }
};

TEST(Block, DrawImageWalksTheRunLists) {
  // Rows 0-2 relative to the drawing position: row 0 has two runs, row 1 none, row 2 one
  // run that starts left of the drawing position. Offsets are in bytes.
  Record rec{{
      0, 0, 0, 9, 2,          // size, left, top, right, bottom
      16, 0, 34,              // row table: row 0 at byte 16, row 1 empty, row 2 at byte 34
      44, 2, 0, 46, 1, 5, 0,  // byte 16: runs (srcofs, srclen, dstofs), then the end
      0, 0,                   // byte 30: unused
      46, 1, 0xFFFF, 0,       // byte 34: one run at column -1, then the end
      0,                      // byte 42: unused
      0x0201, 0x0003, 0,      // byte 44: pixel bytes 1, 2, 3
  }};
  Canvas cv(20, 10);
  cv.s.g_op = G_COPYINTO;
  cv.s.drawimage(4, 3, rec.image());
  EXPECT_EQ(cv.at(4, 3), 1);
  EXPECT_EQ(cv.at(5, 3), 2);
  EXPECT_EQ(cv.at(9, 3), 3);
  EXPECT_EQ(cv.count(0), 200 - 4);
  EXPECT_EQ(cv.at(3, 5), 3);  // dstofs -1

  // A run whose destination is past the end of the surface ends that row's list.
  Canvas low(20, 10);
  low.s.g_op = G_COPYINTO;
  low.s.drawimage(4, 9, rec.image());
  EXPECT_EQ(low.count(0), 200 - 3);
  EXPECT_EQ(low.at(4, 9), 1);

  // An empty image draws nothing.
  rec.words[2] = 10;  // left > right
  Canvas none(20, 10);
  none.s.drawimage(0, 0, rec.image());
  EXPECT_EQ(none.count(0), 200);
}

// A run may end at the record's last byte; one byte further is outside it.
TEST(Block, RunEndingAtTheRecordsLastByteIsDrawn) {
  Record rec{{
      0, 0, 0, 2, 0,   // size (24), left, top, right, bottom
      12,              // row table: row 0 at byte 12
      21, 3, 0, 0,     // byte 12: one run of 3 bytes from byte 21 at column 0, then the end
      0x0500, 0x0706,  // byte 20: unused, then pixel bytes 5, 6, 7 at bytes 21-23
  }};
  Canvas cv(20, 10);
  cv.s.g_op = G_COPYINTO;
  cv.s.drawimage(1, 1, rec.image());
  EXPECT_EQ(cv.box(5) + " " + cv.box(6) + " " + cv.box(7), "1,1-1,1 2,1-2,1 3,1-3,1");
}

TEST(BlockDeath, RunOutsideTheRecordIsAsserted) {
  GTEST_FLAG_SET(death_test_style, kdeathstyle);
  // Row 0's list at byte 12: a run of 10 bytes from byte 100 of a 20-byte record.
  Record rec{{0, 0, 0, 5, 0, 12, 100, 10, 0, 0}};
  Canvas cv(20, 10);
  EXPECT_DEATH(cv.s.drawimage(0, 0, rec.image()),
               "Assertion failed: cc->srcofs \\+ cc->srclen <= size, file .*packedimage.cpp");
  // The same run one byte later reaches one byte past the record's end.
  Record past{{0, 0, 0, 2, 0, 12, 22, 3, 0, 0, 0x0500, 0x0706}};
  EXPECT_DEATH(cv.s.drawimage(0, 0, past.image()), "Assertion failed: cc->srcofs");
}

using PointerTest = ScreenTest;

TEST_F(PointerTest, SaveUnderRestoresTheScreenExactly) {
  screenopen(nullptr);
  uint8_t* mem = theScreen.g_mem;
  for (int i = 0; i < 64000; i++) mem[i] = uint8_t(i * 13 + 1);
  std::vector<uint8_t> before(mem, mem + 64000);
  Rect clip{0, 0, 10, 10};
  theScreen.g_clip = &clip;  // the sprite ignores it

  theScreen.movepointer(100, 50);  // hidden: nothing drawn
  EXPECT_EQ(std::vector<uint8_t>(mem, mem + 64000), before);
  theScreen.showpointer();
  EXPECT_TRUE(theScreen.pointershown);
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) {
      uint8_t img = defaultpointer[2 + r * 8 + c];
      size_t at = size_t(50 + r) * 320 + 100 + c;
      ASSERT_EQ(mem[at], img ? img : before[at]) << r << "," << c;
    }
  EXPECT_EQ(theScreen.g_transparent, -1);
  EXPECT_EQ(theScreen.g_clip, &clip);

  theScreen.movepointer(316, 196);  // partly off the screen
  EXPECT_EQ(mem[50 * 320 + 100], before[50 * 320 + 100]);
  EXPECT_EQ(mem[196 * 320 + 316], 255);
  uint8_t image[258] = {2, 2, 9, 9, 9, 9};
  theScreen.setpointer(image);
  EXPECT_EQ(mem[196 * 320 + 318], before[196 * 320 + 318]);  // the old arrow is gone
  EXPECT_EQ(mem[197 * 320 + 317], 9);
  theScreen.hidepointer();
  EXPECT_EQ(std::vector<uint8_t>(mem, mem + 64000), before);
  EXPECT_FALSE(theScreen.pointershown);

  // An image that claims more than 256 pixels is cut to what the save-under holds.
  uint8_t big[258] = {20, 20};
  std::memset(big + 2, 7, 256);
  theScreen.setpointer(big);
  theScreen.movepointer(0, 0);
  theScreen.showpointer();
  theScreen.hidepointer();
  EXPECT_EQ(std::vector<uint8_t>(mem, mem + 64000), before);
}

}  // namespace
