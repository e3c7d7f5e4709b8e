/*
 * Draws on a surface of one-byte pixels whose memory may be reachable only through a window.
 * Drawing calls turn coordinates into a linear offset for spanop, which cuts the span to the
 * surface and the clip rectangle; walk splits the rest at window ends, and apply carries out g_op
 * on each piece. The operation, key colour and clip are state of the surface: fills and span calls
 * set g_op themselves, while copysurface and blit use whatever it holds. Palette calls bypass all
 * this and go to the DAC through the BIOS.
 */
#include "graph/graph1.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/krassert.h"
#include "platform/machine/vga.h"

namespace {

uint16_t windowmask(uint16_t m) { return m ? m : 0xFFFF; }

}  // namespace

// No bank to switch here: the result is just the longest piece a caller may take at once.
uint16_t Surface::mapoffset(int32_t) { return windowmask(g_winmask); }

// ---- the span engine ------------------------------------------------------------------------

void Surface::apply(uint8_t* pixels, uint8_t* p, uint16_t n) {
  // A g_transparent outside 0 to 255, such as -1, turns the key off.
  bool keyed = g_transparent >= 0 && g_transparent <= 255;
  uint8_t key = uint8_t(g_transparent);
  switch (g_op) {
    case G_COPYINTO:
      if (!keyed) {
        // memmove rather than memcpy, because p may point into this same surface, as when blit
        // gets it as src.
        std::memmove(pixels, p, n);
      } else {
        for (uint16_t i = 0; i < n; i++)
          if (p[i] != key) pixels[i] = p[i];
      }
      return;
    case G_COPYFROM:
      if (!keyed) {
        std::memmove(p, pixels, n);
      } else {
        // The key is compared with the buffer's old byte, not with the pixel, so a buffer byte
        // equal to the key is left as it is.
        for (uint16_t i = 0; i < n; i++)
          if (p[i] != key) p[i] = pixels[i];
      }
      return;
    case G_FILL:
      if (keyed && *p == key) return;
      std::memset(pixels, *p, n);
      return;
    case G_EXCHANGE:
      if (!keyed) {
        uint8_t scratch[256];
        // Swaps through the scratch buffer in pieces: 600 bytes go as 256, 256 and 88.
        for (uint16_t done = 0; done < n;) {
          uint16_t k = std::min<uint16_t>(n - done, sizeof scratch);
          std::memcpy(scratch, pixels + done, k);
          std::memcpy(pixels + done, p + done, k);
          std::memcpy(p + done, scratch, k);
          done += k;
        }
      } else {
        for (uint16_t i = 0; i < n; i++)
          if (p[i] != key) std::swap(pixels[i], p[i]);
      }
      return;
    default:
      KR_ASSERT(g_op == G_COPYINTO);
  }
}

void Surface::walk(int32_t offset, uint8_t* p, uint16_t n) {
  uint16_t mask = windowmask(g_winmask);
  while (n > 0) {
    // mapoffset must come before the memory access, since it may switch the bank. On a screen with
    // 64 KB banks, 1000 bytes from offset 65000 go as 536 and then 464.
    uint16_t m = mapoffset(offset);
    uint16_t k = std::min(n, m);
    if (k == 0) return;
    apply(g_mem + (uint16_t(offset) & mask), p, k);
    offset += k;
    n -= k;
    // A fill has a single colour byte for the whole span, so p must stay on it.
    if (g_op != G_FILL) p += k;
  }
}

void Surface::spanop(int32_t offset, uint8_t* p, uint16_t n) {
  int32_t size = this->size();
  // A negative offset comes from coordinates above or left of the surface: nothing to draw.
  if (offset < 0 || offset >= size || n == 0) return;
  if (offset + n >= size) n = uint16_t(size - offset);
  if (!g_clip) {
    walk(offset, p, n);
    return;
  }
  const Rect& c = *g_clip;
  int32_t left = c.x, right = std::min<int32_t>(int32_t(c.x) + c.w, g_w);  // right: one past
  int32_t bottom = int32_t(c.y) + c.h;
  int32_t rest = n;
  bool fill = g_op == G_FILL;
  // Moves the span on by d pixels; false when fewer than d remain.
  auto advance = [&](int32_t d) {
    if (rest < d) return false;
    offset += d;
    rest -= d;
    if (!fill) p += d;
    return true;
  };
  // Visits the rows the span crosses and draws the part between left and right. On a surface 320
  // wide with clip columns 10 to 29 in the top rows, 640 bytes from offset 5 skip 5, draw offsets
  // 10 to 29, skip 310 to reach offset 320, then skip 10 and draw 330 to 349. The last 5 bytes end
  // before column 10 of row 2, so advance fails and the span is done.
  for (int32_t r = 0; r < g_h && r < bottom && rest > 0; r++) {
    int32_t rowstart = r * g_w;
    if (offset >= rowstart + g_w) continue;
    int32_t col = offset - rowstart;
    if (r < c.y || col > right) {
      if (!advance(g_w)) return;
      continue;
    }
    if (col < left) {
      if (!advance(left - col)) return;
      col = left;
    }
    int32_t k = std::min(rest, right - col);
    if (k > 0) walk(offset, p, uint16_t(k));
    // Goes on to the start of the next row, or ends here when the span stops within this one.
    if (!advance(rowstart + g_w - offset)) return;
  }
}

// ---- clipping helpers -----------------------------------------------------------------------

bool Surface::inclip(int16_t x, int16_t y) const {
  if (g_clip)
    return x >= g_clip->x && x < g_clip->x + g_clip->w && y >= g_clip->y &&
           y < g_clip->y + g_clip->h;
  return x >= 0 && x < g_w && y >= 0 && y < g_h;
}

int16_t Surface::clampx(int16_t x) const {
  if (x < 0) x = 0;
  if (x >= g_w) x = int16_t(g_w - 1);
  if (g_clip) {
    if (x < g_clip->x) x = g_clip->x;
    if (x >= g_clip->x + g_clip->w) x = int16_t(g_clip->x + g_clip->w - 1);
  }
  return x;
}

int16_t Surface::clampy(int16_t y) const {
  // Unlike in clampx, a row off the surface skips the clip step: with clip rows 10 to 19, row 5
  // gives 10 but row -1 gives 0.
  if (y < 0) return 0;
  if (y >= g_h) return int16_t(g_h - 1);
  if (g_clip) {
    if (y < g_clip->y) y = g_clip->y;
    if (y >= g_clip->y + g_clip->h) y = int16_t(g_clip->y + g_clip->h - 1);
  }
  return y;
}

// ---- spans and pixels -----------------------------------------------------------------------

void Surface::fillspan(int32_t offset, uint16_t n, uint8_t colour) {
  // g_op stays G_FILL afterwards, so whoever calls blit or copysurface next must choose the
  // operation again.
  g_op = G_FILL;
  spanop(offset, &colour, n);
}

void Surface::putspan(int16_t x, int16_t y, uint8_t* bytes, uint16_t n) {
  g_op = G_COPYINTO;
  spanop(pixelofs(x, y), bytes, n);
}

void Surface::getspan(int16_t x, int16_t y, uint8_t* bytes, uint16_t n) {
  // Bytes whose pixels lie outside the surface or the clip rectangle keep what the buffer held.
  g_op = G_COPYFROM;
  spanop(pixelofs(x, y), bytes, n);
}

void Surface::swapspan(int16_t x, int16_t y, uint8_t* bytes, uint16_t n) {
  g_op = G_EXCHANGE;
  spanop(pixelofs(x, y), bytes, n);
}

// Without a clip rectangle the span is cut by linear offset, not by column, so line and octantline
// test inclip first.
void Surface::putpixel(int16_t x, int16_t y, uint8_t colour) { fillspan(pixelofs(x, y), 1, colour); }

uint8_t Surface::getpixel(int16_t x, int16_t y) {
  if (x < 0 || x >= g_w || y < 0 || y >= g_h) return 0;
  // Stays 0 when the pixel lies outside the clip rectangle, because spanop then leaves v alone.
  uint8_t v = 0;
  int16_t key = g_transparent;
  g_transparent = -1;  // the caller's byte is the result, not a key to skip
  getspan(x, y, &v, 1);
  g_transparent = key;
  return v;
}

// ---- fills ----------------------------------------------------------------------------------

void Surface::hline(int16_t x0, int16_t x1, int16_t y, uint8_t colour) {
  if (y < 0 || y >= g_h) return;
  if (x1 < x0) std::swap(x0, x1);
  if (x0 >= g_w || x1 < 0) return;
  int16_t c0 = clampx(x0), c1 = clampx(x1);
  // Clamping moves a run that lies wholly beside the clip rectangle onto its edge.
  if (c0 > x1 || c1 < x0) return;
  // With clip columns 10 to 29, a run from 5 to 50 becomes 20 pixels from column 10.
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
  // Tested before the cast to uint16_t, which would turn a width of -1 into 65535.
  if (w <= 0) return;
  int32_t o = pixelofs(x, y);
  while (h-- > 0) {
    fillspan(o, uint16_t(w), colour);
    o += g_w;
  }
}

void Surface::fillall(uint8_t colour) {
  int32_t r = size(), o = 0;
  uint16_t mask = windowmask(g_winmask);
  while (r > 0) {
    // A span length has only 16 bits, so larger surfaces take several: 786432 pixels with a mask
    // of 65535 go as 12 full spans and one of 12.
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
  // The sides fill only the rows between the bars: with h 10 and t 3 the bars cover rows 0 to 2
  // and 7 to 9, the sides rows 3 to 6.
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
    // e starts near half of dx and loses dy per pixel; when it runs out, the line moves one row.
    // From (0,0) to (4,2) this plots (0,0), (1,0), (2,1), (3,1) and (4,2), and the upward line
    // back plots the same five.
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

// Steps along x with y as the slow axis, then maps each point by orientation: 1 keeps it, 2 swaps
// the axes, 3 swaps them and mirrors about x0, 4 mirrors about y0. For 2 and 3 the caller
// therefore passes coordinates already swapped.
void Surface::octantline(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour,
                         int16_t orientation) {
  int dx = x1 - x0, dy = y1 - y0;
  KR_ASSERT(dx >= 0 && dy >= 0 && dx >= dy);
  if (orientation < 1 || orientation > 4) return;
  // A tie steps at once: (0,0) to (4,2) starts with e at 0 and plots (0,0), (1,1), (2,1), (3,2),
  // (4,2).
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

// ---- surface to surface ---------------------------------------------------------------------

void Surface::copysurface(Surface* src) {
  KR_ASSERT(src != 0 && src->g_w == g_w && src->g_h == g_h);
  int32_t size = this->size();
  uint16_t mask = windowmask(src->g_winmask);
  for (int32_t o = 0; o < size;) {
    // Each piece ends where the source window does, and this call also selects the source bank.
    // spanop splits it again for the destination.
    uint16_t k = uint16_t(std::min<int32_t>(size - o, src->mapoffset(o)));
    if (k == 0) return;
    spanop(o, src->g_mem + (uint16_t(o) & mask), k);
    o += k;
  }
}

void Surface::blit(int16_t x, int16_t y, Surface* src, int16_t sx, int16_t sy, int16_t w,
                   int16_t h) {
  if (!src || w < 1 || h < 1) return;
  int32_t srcsize = src->size();
  // What the source clip cuts off at the left or top moves the destination as well, so the
  // remaining pixels keep their place: sx 2 with a clip from column 5 adds 3 to x and takes 3 from
  // w.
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
  uint16_t mask = windowmask(src->g_winmask);
  int32_t all = int32_t(w) * h;
  // When w is the full width of both surfaces, the rows follow each other without gaps and can go
  // as one span.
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
    // Offsets only grow from row to row, so once one is past the end, no later row can be drawn.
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

// ---- the palette ----------------------------------------------------------------------------

namespace {

// BIOS function 0x1012 loads n consecutive DAC entries from red, green, blue triples.
void dacwrite(int first, int n, const uint8_t* rgb) {
  Regs r;
  r.ax = 0x1012;
  r.bx = uint16_t(first);
  r.cx = uint16_t(n);
  r.es = const_cast<uint8_t*>(rgb);
  int10(r);
}

void dacread(int first, int n, uint8_t* rgb) {
  Regs r;
  r.ax = 0x1017;
  r.bx = uint16_t(first);
  r.cx = uint16_t(n);
  r.es = rgb;
  int10(r);
}

// Cuts first and n to the 256 entries.
bool palrange(int16_t& first, int16_t& n) {
  if (first < 0) first = 0;
  if (first > 255 || n <= 0) return false;
  n = int16_t(std::min<int>(n, 256 - first));
  return true;
}

}  // namespace

void Surface::setpalentry(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  // The DAC takes 6 bits per component, so 255 becomes 63 and 191 becomes 47.
  uint8_t rgb[3] = {uint8_t(r >> 2), uint8_t(g >> 2), uint8_t(b >> 2)};
  dacwrite(index, 1, rgb);
}

void Surface::setpalblock(const uint8_t* table, int16_t first, int16_t n, int16_t shift) {
  if (!table || !palrange(first, n)) return;
  for (int i = first; i < first + n; i++) {
    uint8_t rgb[3];
    for (int k = 0; k < 3; k++) {
      uint8_t v = table[3 * i + k];
      // The table is indexed by palette entry: first 10 reads from byte 30, not from byte 0.
      rgb[k] = shift > 0 ? uint8_t(shift >= 8 ? 0 : v >> shift) : v;
    }
    dacwrite(i, 1, rgb);
  }
}

void Surface::getpalblock(uint8_t* table, int16_t first, int16_t n) {
  if (!table || !palrange(first, n)) return;
  dacread(first, n, table + 3 * first);
}

void Surface::fillpal(const uint8_t* rgb, int16_t first, int16_t n) {
  static const uint8_t white[3] = {63, 63, 63};
  if (!palrange(first, n)) return;
  if (!rgb) rgb = white;
  for (int i = first; i < first + n; i++) dacwrite(i, 1, rgb);
}

void Surface::greypal(int16_t first) {
  // The 64 greys are all that 6-bit components allow.
  int16_t n = 64;
  if (!palrange(first, n)) return;
  for (int i = 0; i < n; i++) {
    uint8_t v[3] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    dacwrite(first + i, 1, v);
  }
}

void Surface::fadepal(const uint8_t* target, int16_t first, int16_t last, int16_t steps) {
  if (!target) return;
  if (first < 0) first = 0;
  if (last > 255) last = 255;
  if (first > last) return;
  uint8_t cur[256 * 3], step[256 * 3];
  dacread(0, 256, cur);
  int a = first * 3, b = (last + 1) * 3;
  for (int i = 0; i < steps; i++) {
    // Multiplies before dividing, so small differences are not lost: from 10 to 50 in 4 steps
    // gives 10, 20, 30, 40, and the write after the loop gives 50.
    for (int k = a; k < b; k++) step[k] = uint8_t(cur[k] + i * (target[k] - cur[k]) / steps);
    dacwrite(first, last - first + 1, step + a);
  }
  dacwrite(first, last - first + 1, target + a);
}

void Surface::fadepal(uint8_t r, uint8_t g, uint8_t b, int16_t first, int16_t last,
                      int16_t steps) {
  uint8_t target[256 * 3];
  for (int i = 0; i < 256; i++) target[3 * i] = r, target[3 * i + 1] = g, target[3 * i + 2] = b;
  fadepal(target, first, last, steps);
}

void Surface::defaultpal() {
  static const uint8_t colours[17][4] = {
      {0, 0, 0, 0},        {1, 191, 0, 0},      {2, 0, 191, 0},     {3, 191, 191, 0},
      {4, 0, 0, 191},      {5, 191, 0, 191},    {6, 0, 191, 191},   {7, 192, 192, 192},
      {8, 128, 128, 128},  {9, 255, 0, 0},      {10, 0, 255, 0},    {11, 255, 255, 0},
      {12, 0, 0, 255},     {13, 255, 0, 255},   {14, 0, 255, 255},  {15, 255, 255, 255},
      {255, 255, 255, 255}};
  // Sets entries 0 to 15 and 255; the others keep their colours.
  for (auto& c : colours) setpalentry(c[0], c[1], c[2], c[3]);
}
