// Text on a surface in its font, drawn as runs of one colour through the span engine.
#include "graph/font.h"
#include "graph/surface.h"

int16_t Surface::fontwidth() const { return g_font ? g_font->w : 0; }
int16_t Surface::fontheight() const { return g_font ? g_font->h : 0; }

int16_t Surface::drawchar(uint8_t code, int16_t x, int16_t y, uint8_t fg, int16_t bg) {
  const BitmapFont* f = g_font;
  if (!f || code > f->last) return 0;
  if (x >= g_w) return f->w;  // only the cell's left column is compared with the width
  const uint8_t* bits = f->glyph(code);
  uint32_t bit = 0;
  for (int r = 0; r < f->h && y + r < g_h; r++) {
    // Runs of one colour go through the span engine together. Columns left of the surface
    // and rows above it are not drawn; a cell that runs past the right edge goes on at the
    // start of the next row, as linear offsets do.
    int32_t row = pixelofs(x, int16_t(y + r));
    int runstart = -1, runcolour = -1;
    auto flush = [&](int end) {
      if (runstart >= 0 && runcolour >= 0)
        fillspan(row + runstart, uint16_t(end - runstart), uint8_t(runcolour));
      runstart = -1;
    };
    for (int k = 0; k < f->w; k++, bit++) {
      bool set = bits[bit >> 3] & (0x80 >> (bit & 7));
      int colour = set ? fg : (bg >= 0 ? (bg & 0xFF) : -1);
      if (y + r < 0 || x + k < 0) colour = -1;
      if (runstart < 0 || colour != runcolour) {
        flush(k);
        runstart = k;
        runcolour = colour;
      }
    }
    flush(f->w);
  }
  return f->w;
}

int16_t Surface::drawstring(const char* text, int16_t x, int16_t y, uint8_t fg, int16_t bg) {
  if (!text || !g_font) return 0;
  int total = 0;
  for (const char* c = text; *c; c++) {
    int16_t adv = drawchar(uint8_t(*c), x, y, fg, bg);
    x = int16_t(x + adv);
    total += adv;
    if (x >= g_w) break;
  }
  return int16_t(total);
}
