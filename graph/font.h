// Bitmap fonts and text on a surface.
//
// A font is one block of bytes, the same in memory and in a font file: the cell height h, the
// cell width w, the highest character code L, then the glyphs of codes 0 to L, each h x
// ((w + 7) / 8) bytes. A glyph is one stream of bits, most significant first, w bits per row,
// row after row; a set bit is a foreground pixel. Text is drawn by Surface::drawchar and
// drawstring (surface.h, text.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct BitmapFont {
  uint8_t h;
  uint8_t w;
  uint8_t last;
  // The glyph bytes follow the header in the same block.
  const uint8_t* glyph(uint8_t code) const {
    return reinterpret_cast<const uint8_t*>(this) + 3 + size_t(code) * glyphbytes();
  }
  size_t glyphbytes() const { return size_t(h) * ((w + 7) / 8); }
};
static_assert(sizeof(BitmapFont) == 3, "the glyphs follow the three header bytes");

// The 256 glyphs of code page 437 in an 8 x 8 cell.
extern const BitmapFont& builtinfont;

// A zeroed font with room for 256 glyphs; null when w or h is outside 1-99 or memory runs
// out. Fonts from newfont and loadfont belong to the caller, who frees them with freefont.
BitmapFont* newfont(int16_t w, int16_t h);
// A font read from a file; null when the file cannot be opened, its header is out of range or
// it is shorter than the header promises.
BitmapFont* loadfont(const char* name);
void freefont(BitmapFont* font);
