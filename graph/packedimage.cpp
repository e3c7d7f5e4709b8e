#include "graph/packedimage.h"

#include "base/krassert.h"

namespace {
uint16_t word(const uint8_t* rec, uint32_t at) { return uint16_t(rec[at] | rec[at + 1] << 8); }
}  // namespace

void Surface::drawimage(int16_t x, int16_t y, PackedImage* image) {
  if (!image || image->left > image->right || image->top > image->bottom) return;
  uint8_t* rec = reinterpret_cast<uint8_t*>(image);
  uint32_t size = image->size;
  int32_t surfsize = this->size();
  int32_t b = pixelofs(x, y) + int32_t(image->top) * g_w;
  for (int32_t row = 0; row <= int32_t(image->bottom) - image->top; row++, b += g_w) {
    uint32_t at = 10 + 2 * uint32_t(row);
    if (at + 2 > size) return;  // the row table runs past the record
    uint32_t t = word(rec, at);
    if (t == 0 || b < -int32_t(g_w)) continue;
    // Each run record must lie inside the record as well as its pixels.
    for (uint32_t r = t; r + 6 <= size; r += 6) {
      ImageRun run = {word(rec, r), word(rec, r + 2), int16_t(word(rec, r + 4))};
      const ImageRun* cc = &run;
      if (cc->srcofs == 0) break;
      int32_t dest = b + cc->dstofs;
      if (dest >= surfsize) break;
      // The run's last byte is at srcofs + srclen - 1, so it may end at the record's end.
      KR_ASSERT(cc->srcofs + cc->srclen <= size);
      spanop(dest, rec + cc->srcofs, cc->srclen);
    }
  }
}
