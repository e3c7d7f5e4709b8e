// Lines, boxes and fills, all drawn as spans.
#include <algorithm>
#include <cstdlib>

#include "base/krassert.h"
#include "graph/surface.h"

// ---- fills ----------------------------------------------------------------------------------

void Surface::hline(int16_t x0, int16_t x1, int16_t y, uint8_t colour) {
  if (y < 0 || y >= g_h) return;
  if (x1 < x0) std::swap(x0, x1);
  if (x0 >= g_w || x1 < 0) return;
  int16_t c0 = clampx(x0), c1 = clampx(x1);
  // Clamping moves a run that lies wholly beside the clip rectangle onto its edge.
  if (c0 > x1 || c1 < x0) return;
  fillspan(pixelofs(c0, y), uint16_t(c1 - c0 + 1), colour);
}

void Surface::vline(int16_t x, int16_t y0, int16_t y1, uint8_t colour) {
  if (x < 0 || x >= g_w) return;
  if (y1 < y0) std::swap(y0, y1);
  if (y0 >= g_h || y1 < 0) return;
  int16_t c0 = clampy(y0), c1 = clampy(y1);
  if (c0 > y1 || c1 < y0) return;
  // clampy does not look at the clip rectangle for rows off the surface, so a run from above
  // the surface to above the clip (or from below the clip to below the surface) is only
  // caught here.
  if (g_clip && (y1 < g_clip->y || y0 >= int32_t(g_clip->y) + g_clip->h)) return;
  fillbox(x, c0, 1, int16_t(c1 - c0 + 1), colour);
}

void Surface::fillbox(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t colour) {
  if (w <= 0) return;
  int32_t o = pixelofs(x, y);
  while (h-- > 0) {
    fillspan(o, uint16_t(w), colour);
    o += g_w;
  }
}

void Surface::fillall(uint8_t colour) {
  int32_t r = size(), o = 0;
  uint16_t mask = windowmask();
  while (r > 0) {
    uint16_t k = uint16_t(std::min<int32_t>(r, mask));
    fillspan(o, k, colour);
    o += k;
    r -= k;
  }
}

void Surface::framebox(int16_t x, int16_t y, int16_t w, int16_t h, int16_t t, uint8_t colour) {
  if (w <= 0 || h <= 0 || t <= 0 || pixelofs(x, y) >= size()) return;
  fillbox(x, y, w, std::min(t, h), colour);
  if (t < h) fillbox(x, int16_t(y + h - t), w, t, colour);
  if (2 * t < h) {
    int16_t side = int16_t(h - 2 * t);
    fillbox(x, int16_t(y + t), std::min(t, w), side, colour);
    if (t < w) fillbox(int16_t(x + w - t), int16_t(y + t), t, side, colour);
  }
}

// ---- lines ----------------------------------------------------------------------------------

void Surface::line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour) {
  if (x0 == x1) return vline(x0, y0, y1, colour);
  if (y0 == y1) return hline(x0, x1, y0, colour);
  int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  int sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
  int n = std::max(dx, dy);
  int x = x0, y = y0;
  auto plot = [&] {
    if (inclip(int16_t(x), int16_t(y))) putpixel(int16_t(x), int16_t(y), colour);
  };
  // Upward lines round the other way, so that a line and its reverse cover the same pixels.
  bool down = y1 >= y0;
  if (dy >= dx) {
    int e = down ? dy / 2 : (dy - 1) / 2;
    for (int i = 0; i <= n; i++) {
      plot();
      y += sy;
      e -= dx;
      if (down ? e < 0 : e <= 0) {
        e += dy;
        x += sx;
      }
    }
  } else {
    int e = down ? dx / 2 : (dx + 1) / 2;
    for (int i = 0; i <= n; i++) {
      plot();
      x += sx;
      e -= dy;
      if (down ? e < 0 : e <= 0) {
        e += dx;
        y += sy;
      }
    }
  }
}

void Surface::octantline(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour,
                         int16_t orientation) {
  int dx = x1 - x0, dy = y1 - y0;
  KR_ASSERT(dx >= 0 && dy >= 0 && dx >= dy);
  if (orientation < 1 || orientation > 4) return;
  int e = 2 * dy - dx;
  int y = y0;
  for (int x = x0; x <= x1; x++) {
    int px = x, py = y;
    switch (orientation) {
      case 2: px = y, py = x; break;
      case 3: px = y, py = 2 * x0 - x; break;
      case 4: py = 2 * y0 - y; break;
      default: break;
    }
    if (inclip(int16_t(px), int16_t(py))) putpixel(int16_t(px), int16_t(py), colour);
    if (e >= 0) {
      y++;
      e += 2 * dy - 2 * dx;
    } else {
      e += 2 * dy;
    }
  }
}
