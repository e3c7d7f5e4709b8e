// Surfaces of 8-bit pixels and everything drawn on them.
//
// A surface is one linear array of pixels, row after row, reached through a memory window of
// at most 64 KB. Every primitive comes down to spans (runs of consecutive pixels at a linear
// offset), and one engine, spanop, clips each span to the clip rectangle and walks the windows
// it crosses.
//
// Surface is declared here whole; its operations live in one file per kind:
//   surface.cpp      the span engine, clip helpers, spans and pixels
//   primitives.cpp   lines, boxes and fills
//   palette.cpp      the palette
//   blocks.cpp       blocks of bytes and rectangles of other surfaces
//   packedimage.cpp  packed run-list images (the record format in packedimage.h)
//   text.cpp         text in the surface's font (fonts in font.h)
// The display's surface, theScreen, and its pointer sprite are in display.h.
#pragma once

#include <cstdint>

struct BitmapFont;

struct Rect {
  int16_t x, y, w, h;  // columns x .. x + w - 1, rows y .. y + h - 1
};

// What the span engine does between the pixels and the caller's bytes.
enum : uint16_t {
  G_COPYINTO = 0,  // bytes -> pixels
  G_COPYFROM = 1,  // pixels -> bytes
  G_FILL = 2,      // one byte -> every pixel
  G_EXCHANGE = 3,  // pixels <-> bytes
};

class Surface {
 public:
  Surface() = default;
  Surface(uint8_t* mem, int16_t w, int16_t h) : g_mem(mem), g_w(w), g_h(h) {}
  virtual ~Surface() = default;
  // Makes the window that holds offset current; gives how many bytes can be reached from
  // offset without changing it.
  virtual uint16_t mapoffset(int32_t offset);

  uint8_t* g_mem = nullptr;
  int16_t g_w = 0;
  int16_t g_h = 0;
  Rect* g_clip = nullptr;
  uint16_t g_banks = 1;
  uint16_t g_winmask = 0xFFFF;
  int16_t g_transparent = -1;
  uint16_t g_op = G_COPYINTO;
  const BitmapFont* g_font = nullptr;  // set with setfont before drawing text

  int32_t pixelofs(int16_t x, int16_t y) const { return int32_t(y) * g_w + x; }
  uint16_t windowmask() const { return g_winmask ? g_winmask : 0xFFFF; }  // 0 counts as 0xFFFF
  int32_t size() const { return int32_t(g_w) * g_h; }

  // The span engine: g_op between n pixels from offset and the bytes at p.
  void spanop(int32_t offset, uint8_t* p, uint16_t n);

  void hline(int16_t x0, int16_t x1, int16_t y, uint8_t colour);
  void vline(int16_t x, int16_t y0, int16_t y1, uint8_t colour);
  void fillbox(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t colour);
  void fillall(uint8_t colour);
  void framebox(int16_t x, int16_t y, int16_t w, int16_t h, int16_t t, uint8_t colour);
  void line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour);
  // Bresenham in the first octant (0 <= y1 - y0 <= x1 - x0), mirrored by orientation:
  // 1 (x, y), 2 (y, x), 3 (y, 2 x0 - x), 4 (x, 2 y0 - y).
  void octantline(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour,
                  int16_t orientation);

  void putpixel(int16_t x, int16_t y, uint8_t colour);
  uint8_t getpixel(int16_t x, int16_t y);  // 0 outside the surface
  void fillspan(int32_t offset, uint16_t n, uint8_t colour);
  void putspan(int16_t x, int16_t y, uint8_t* bytes, uint16_t n);
  void getspan(int16_t x, int16_t y, uint8_t* bytes, uint16_t n);
  void swapspan(int16_t x, int16_t y, uint8_t* bytes, uint16_t n);

  bool inclip(int16_t x, int16_t y) const;
  int16_t clampx(int16_t x) const;
  int16_t clampy(int16_t y) const;

  // g_op between all of src and this surface; src has this surface's size.
  void copysurface(Surface* src);
  // g_op between the w x h rectangle of src at (sx, sy) and this surface at (x, y).
  void blit(int16_t x, int16_t y, Surface* src, int16_t sx, int16_t sy, int16_t w, int16_t h);

  // The palette belongs to the display; these work the same on any surface. Components are
  // 8-bit for setpalentry, 6-bit (the DAC's) everywhere else unless shifted.
  void setpalentry(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
  void setpalblock(const uint8_t* table, int16_t first, int16_t n, int16_t shift);
  void getpalblock(uint8_t* table, int16_t first, int16_t n);
  void fillpal(const uint8_t* rgb, int16_t first, int16_t n);
  void greypal(int16_t first);
  // Fades entries first..last from their colours to target's (indexed from entry 0) in steps.
  void fadepal(const uint8_t* target, int16_t first, int16_t last, int16_t steps);
  void fadepal(uint8_t r, uint8_t g, uint8_t b, int16_t first, int16_t last, int16_t steps);
  void defaultpal();

  // Text (text.cpp).
  void setfont(const BitmapFont* font) { g_font = font; }
  int16_t drawchar(uint8_t code, int16_t x, int16_t y, uint8_t fg, int16_t bg);
  int16_t drawstring(const char* text, int16_t x, int16_t y, uint8_t fg, int16_t bg);
  int16_t fontwidth() const;
  int16_t fontheight() const;

  // Blocks (blocks.cpp) and packed images (packedimage.cpp).
  void putblock(int16_t x, int16_t y, uint8_t* bytes, int16_t w, int16_t h);
  void drawimage(int16_t x, int16_t y, struct PackedImage* image);

 private:
  void apply(uint8_t* pixels, uint8_t* p, uint16_t n);
  void walk(int32_t offset, uint8_t* p, uint16_t n);
};
