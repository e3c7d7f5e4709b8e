#include "graph/graph2.h"

#include <algorithm>
#include <cstring>

#include "base/krassert.h"

void Surface::putblock(int16_t x, int16_t y, uint8_t* bytes, int16_t w, int16_t h) {
  int d = w, rows = h;
  int bx = x, by = y;
  bool fill = g_op == G_FILL;
  if (!bytes || w <= 0 || h <= 0) return;
  if (!inclip(x, y)) {
    int y2 = clampy(y);
    if (by < y2) {
      rows -= y2 - by;
      if (!fill) bytes += w * (y2 - by);
      by = y2;
    } else if (by > y2) {
      return;
    }
    int x2 = clampx(x);
    if (bx < x2) {
      d -= x2 - bx;
      if (!fill) bytes += x2 - bx;
      bx = x2;
    } else if (bx > x2) {
      return;
    }
  }
  // A block cut away entirely above or left of the clip area must not come back through the
  // clamps below, which would draw from bytes past its end.
  if (d <= 0 || rows <= 0) return;
  int lastx = bx + d - 1, lasty = by + rows - 1;
  if (lastx > INT16_MAX || lasty > INT16_MAX || !inclip(int16_t(lastx), int16_t(lasty))) {
    // Only ever a cut: a block above the clip rectangle that started above the surface was
    // moved to row 0, and clampy of its last row would give the clip's top row.
    rows = std::min(rows, clampy(int16_t(std::min(lasty, int(INT16_MAX)))) - by + 1);
    d = std::min(d, clampx(int16_t(std::min(lastx, int(INT16_MAX)))) - bx + 1);
  }
  if (d <= 0 || rows <= 0) return;
  for (int r = 0; r < rows; r++) {
    spanop(pixelofs(int16_t(bx), int16_t(by + r)), bytes, uint16_t(d));
    if (!fill) bytes += w;
  }
}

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
      KR_ASSERT(cc->srcofs + cc->srclen < size);
      spanop(dest, rec + cc->srcofs, cc->srclen);
    }
  }
}
