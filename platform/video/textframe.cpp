/*
 * Draws the whole text screen afresh on each call, cell by cell, one byte per pixel.
 */
#include "platform/video/textframe.h"

#include "platform/machine/vga.h"

namespace platform {

bool textframe(const VideoCard& card, std::vector<uint8_t>& px, int& width, int& height) {
  // Here px, width and height keep their old values.
  if (card.graphics()) return false;
  int fh = card.fontheight();
  width = VideoCard::kTextCols * kGlyphWidth;
  height = VideoCard::kTextRows * fh;
  px.resize(size_t(width) * size_t(height));
  const uint8_t* text = card.text();
  for (int r = 0; r < VideoCard::kTextRows; r++)
    for (int c = 0; c < VideoCard::kTextCols; c++) {
      const uint8_t* cell = text + 2 * (r * VideoCard::kTextCols + c);
      const uint8_t* g = card.glyph(cell[0]);
      // All four high bits are background, so bit 7 brightens it rather than blinking: 0x9F gives
      // 15 on 9.
      uint8_t fg = cell[1] & 0x0F, bg = cell[1] >> 4;
      for (int y = 0; y < fh; y++) {
        uint8_t* out = px.data() + size_t(r * fh + y) * size_t(width) + size_t(c * kGlyphWidth);
        // Bit 7 is the leftmost pixel.
        for (int x = 0; x < kGlyphWidth; x++) out[x] = (g[y] & (0x80 >> x)) ? fg : bg;
      }
    }
  return true;
}

}  // namespace platform
