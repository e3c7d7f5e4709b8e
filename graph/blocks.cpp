// Rectangles: a block of bytes in the caller's memory, or another surface.
#include <algorithm>
#include <cstdint>

#include "base/krassert.h"
#include "graph/surface.h"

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

void Surface::copysurface(Surface* src) {
  KR_ASSERT(src != 0 && src->g_w == g_w && src->g_h == g_h);
  if (!src->g_mem) return;
  int32_t size = this->size();
  uint16_t mask = src->windowmask();
  for (int32_t o = 0; o < size;) {
    uint16_t k = uint16_t(std::min<int32_t>(size - o, src->mapoffset(o)));
    if (k == 0) return;
    spanop(o, src->g_mem + (uint16_t(o) & mask), k);
    o += k;
  }
}

void Surface::blit(int16_t x, int16_t y, Surface* src, int16_t sx, int16_t sy, int16_t w,
                   int16_t h) {
  if (!src || !src->g_mem || w < 1 || h < 1) return;
  int32_t srcsize = src->size();
  if (const Rect* c = src->g_clip) {
    if (sx < c->x) {
      int d = c->x - sx;
      x = int16_t(x + d), w = int16_t(w - d), sx = c->x;
    }
    if (sy < c->y) {
      int d = c->y - sy;
      y = int16_t(y + d), h = int16_t(h - d), sy = c->y;
    }
    w = int16_t(std::min<int>(w, c->x + c->w - sx));
    h = int16_t(std::min<int>(h, c->y + c->h - sy));
    if (w < 1 || h < 1) return;
  }
  if (src->pixelofs(sx, sy) >= srcsize) return;
  uint16_t mask = src->windowmask();
  int32_t all = int32_t(w) * h;
  if (w == g_w && w == src->g_w && all < 65536 && all <= mask) {
    int32_t so = src->pixelofs(sx, sy);
    // One run, as long as it stays inside src and its current window.
    if (so >= 0 && so + all <= srcsize && src->mapoffset(so) >= all) {
      spanop(pixelofs(x, y), src->g_mem + (uint16_t(so) & mask), uint16_t(all));
      return;
    }
  }
  int32_t size = this->size();
  for (int16_t row = 0; row < h; row++) {
    int32_t so = src->pixelofs(sx, int16_t(sy + row));
    int32_t dof = pixelofs(x, int16_t(y + row));
    if (so >= srcsize || dof >= size) return;
    if (so < 0) continue;  // above the source: nothing to read
    int32_t rest = std::min<int32_t>(w, srcsize - so);
    while (rest > 0) {
      uint16_t k = uint16_t(std::min<int32_t>(rest, src->mapoffset(so)));
      if (k == 0) break;
      spanop(dof, src->g_mem + (uint16_t(so) & mask), k);
      so += k;
      dof += k;
      rest -= k;
    }
  }
}
