#include "graph/font.h"

#include <cstdio>
#include <cstdlib>
#include <new>

BitmapFont* newfont(int16_t w, int16_t h) {
  if (w < 1 || w > 99 || h < 1 || h > 99) return nullptr;
  size_t bytes = size_t(h) * ((w + 7) / 8) * 256 + 3;
  void* mem = std::calloc(1, bytes);
  if (!mem) return nullptr;
  return new (mem) BitmapFont{uint8_t(h), uint8_t(w), 255};
}

void freefont(BitmapFont* font) { std::free(font); }

BitmapFont* loadfont(const char* name) {
  if (!name) return nullptr;
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return nullptr;
  uint8_t head[3];
  BitmapFont* font = nullptr;
  if (std::fread(head, 1, 3, f) == 3) font = newfont(head[1], head[0]);
  if (font) {
    // Header and glyphs 0 to L in one block; newfont made room for all 256.
    size_t want = size_t(head[0]) * (head[2] + 1) * ((head[1] + 7) / 8) + 3;
    // The header read again must be the one the block was made for, or the glyphs of a
    // file that changed meanwhile would reach past it.
    if (std::fseek(f, 0, SEEK_SET) != 0 ||
        std::fread(reinterpret_cast<uint8_t*>(font), 1, want, f) != want ||
        font->h != head[0] || font->w != head[1] || font->last != head[2]) {
      freefont(font);
      font = nullptr;
    }
  }
  std::fclose(f);
  return font;
}
