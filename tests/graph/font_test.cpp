// Text through the built-in font and fonts from files.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "graph/font.h"
#include "tests/graph/canvas.h"
#include "tests/support/runprog.h"

namespace {

TEST(Font, BuiltinGlyphs) {
  const BitmapFont& f = builtinfont;
  EXPECT_EQ(f.h, 8);
  EXPECT_EQ(f.w, 8);
  EXPECT_EQ(f.last, 255);
  struct Case {
    uint8_t code;
    std::vector<uint8_t> rows;
  };
  for (const Case& c : std::vector<Case>{
           {0x00, {0, 0, 0, 0, 0, 0, 0, 0}},
           {0x20, {0, 0, 0, 0, 0, 0, 0, 0}},
           {0x01, {0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E}},
           {0x41, {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00}},
           {0x61, {0x00, 0x00, 0x78, 0x0C, 0x7C, 0xCC, 0x76, 0x00}},
           {0xB0, {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}},
           {0xC4, {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
           {0xDB, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}) {
    EXPECT_EQ(std::vector<uint8_t>(f.glyph(c.code), f.glyph(c.code) + 8), c.rows) << int(c.code);
  }
}

TEST(Font, TextAtTheEdges) {
  struct Case {
    const char* what;
    const char* text;
    int16_t x, y;
    int16_t bg;
    int16_t advance;
    std::string box;  // of the pixels drawn (colour 7 foreground, 191 background)
  };
  const Case cases[] = {
      {"eleven characters", "Hello world", 100, 100, 191, 88, "100,100-187,107"},
      {"a label field cleared", "        ", 2, 40, 191, 64, "2,40-65,47"},
      {"into the next row", "\xDB\xDB\xDB", 300, 10, -1, 24, "0,10-319,18"},
      {"cut at the bottom", "\xDB", 5, 196, -1, 8, "5,196-12,199"},
      {"starting at the right edge", "\xDB", 320, 10, -1, 8, ""},
      {"dropped once past the edge", "\xDB\xDB\xDB\xDB", 304, 0, -1, 16, "304,0-319,7"},
      {"above the top", "\xDB", 5, -3, -1, 8, "5,0-12,4"},
  };
  for (const Case& c : cases) {
    Canvas cv;
    cv.s.setfont(&builtinfont);
    int16_t n = cv.s.drawstring(c.text, c.x, c.y, 7, c.bg);
    EXPECT_EQ(n, c.advance) << c.what;
    Canvas any = cv;
    for (uint8_t& v : any.mem) v = v ? 1 : 0;
    EXPECT_EQ(any.box(1), c.box) << c.what;
  }
  // The third block at column 316 runs 4 pixels into the next row.
  Canvas cv;
  cv.s.setfont(&builtinfont);
  cv.s.drawstring("\xDB\xDB\xDB", 300, 10, 7, -1);
  EXPECT_EQ(cv.count(7), 3 * 64);
  EXPECT_EQ(cv.at(3, 11), 7);
  EXPECT_EQ(cv.at(4, 11), 0);
  EXPECT_EQ(cv.at(0, 10), 0);  // row 10 has nothing before it
}

TEST(Font, BackgroundAndMissingFont) {
  Canvas cv(16, 8, 9);
  EXPECT_EQ(cv.s.drawstring("A", 0, 0, 7, -1), 0);  // no font yet
  EXPECT_EQ(cv.s.fontwidth(), 0);
  cv.s.setfont(&builtinfont);
  EXPECT_EQ(cv.s.fontheight(), 8);
  cv.s.drawchar('A', 0, 0, 7, -1);
  EXPECT_EQ(cv.at(0, 0), 9);  // clear bits keep the pixels under them
  EXPECT_EQ(cv.at(2, 0), 7);
  cv.s.drawchar('A', 8, 0, 7, 0x1FF);  // the background's low byte
  EXPECT_EQ(cv.at(8, 0), 0xFF);
  EXPECT_EQ(cv.at(10, 0), 7);
  EXPECT_EQ(cv.count(9), 64 - 30);  // 'A' has 30 set bits; the second cell is all drawn
}

struct FreeFont {
  void operator()(BitmapFont* f) const { freefont(f); }
};
using FontPtr = std::unique_ptr<BitmapFont, FreeFont>;

std::string writebytes(const TempDir& d, const std::vector<uint8_t>& bytes) {
  std::string path = d / "font.fnt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // An empty vector's data may be null, which fwrite must not be given.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

TEST(Font, NewAndLoad) {
  EXPECT_EQ(newfont(0, 8), nullptr);
  EXPECT_EQ(newfont(8, 100), nullptr);
  FontPtr empty(newfont(99, 99));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->last, 255);
  EXPECT_EQ(empty->glyph(255)[99 * 13 - 1], 0);

  TempDir d;
  EXPECT_EQ(loadfont((d / "missing").c_str()), nullptr);
  // A 5 x 3 font with codes 0-1: each glyph 3 bytes, its 15 bits running on across rows.
  //   h  w  L   glyph 0          glyph 1: rows 10001 01010 00100
  std::vector<uint8_t> file = {3, 5, 1, 0, 0, 0, 0b10001010, 0b10001000, 0};
  {
    FontPtr f(loadfont(writebytes(d, file).c_str()));
    ASSERT_NE(f, nullptr);
    Canvas cv(5, 3);
    cv.s.setfont(f.get());
    EXPECT_EQ(cv.s.drawchar(1, 0, 0, 1, 0), 5);
    EXPECT_EQ(cv.mem, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(cv.s.drawchar(2, 0, 0, 1, 0), 0);  // above L
  }
  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  for (const Bad& b : std::vector<Bad>{{"empty", {}},
                                       {"header only", {8, 8}},
                                       {"width 0", {8, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
                                       {"height 100", {100, 8, 0}},
                                       {"short glyphs", {8, 8, 1, 1, 2, 3, 4, 5, 6, 7, 8}}}) {
    EXPECT_EQ(loadfont(writebytes(d, b.bytes).c_str()), nullptr) << b.what;
  }
}

TEST(Font, LoadRefusesAFileThatChangesUnderIt) {
  // The block is sized by the header read first; a file that gives another header when it is
  // read again (here one that never reads the same twice) would leave a font whose glyphs
  // reach past its block. About one try in seven gets past the size check.
  for (int i = 0; i < 64; i++) {
    BitmapFont* f = loadfont("/dev/urandom");
    ASSERT_EQ(f, nullptr) << "try " << i << ": a font of " << int(f->w) << " x " << int(f->h);
  }
}

}  // namespace
