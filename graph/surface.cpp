// The span engine, which every drawing comes down to, its clip helpers, and spans and pixels.
#include "graph/surface.h"

#include <algorithm>
#include <cstring>

#include "base/krassert.h"

// Moves bytes between a caller's buffer and surface memory in runs of consecutive pixels. The span
// and pixel methods set g_op and hand a linear offset to spanop, which trims the run to the
// surface and the clip rectangle; walk splits what is left at window ends, and apply carries out
// g_op on each piece. g_op and g_transparent are shared state, so a direct caller of spanop must
// have set g_op first.
uint16_t Surface::mapoffset(int32_t) { return windowmask(); }

// ---- the span engine ------------------------------------------------------------------------

void Surface::apply(uint8_t* pixels, uint8_t* p, uint16_t n) {
  // Only 0 to 255 is a key; -1 turns keying off. The key is compared with the caller's byte in all
  // four operations, even when pixels are read.
  bool keyed = g_transparent >= 0 && g_transparent <= 255;
  uint8_t key = uint8_t(g_transparent);
  switch (g_op) {
    case G_COPYINTO:
      if (!keyed) {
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
        // A byte equal to the key keeps its value, so the buffer's old contents matter: with key
        // 0, a zeroed buffer receives nothing.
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
        // Pieces of at most 256 bound the stack use: 600 bytes are swapped as 256, 256 and 88.
        uint8_t scratch[256];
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
  uint16_t mask = windowmask();
  while (n > 0) {
    uint16_t m = mapoffset(offset);
    uint16_t k = std::min(n, m);
    // Without this stop, a window reporting no reachable bytes would keep the loop running for
    // ever.
    if (k == 0) return;
    apply(g_mem + (uint16_t(offset) & mask), p, k);
    offset += k;
    n -= k;
    if (g_op != G_FILL) p += k;
  }
}

void Surface::spanop(int32_t offset, uint8_t* p, uint16_t n) {
  int32_t size = this->size();
  // A negative offset comes from coordinates above or left of the surface: nothing to draw.
  // Nor is there on a surface without memory, such as the screen before a mode is set.
  if (offset < 0 || offset >= size || n == 0 || !g_mem) return;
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
  for (int32_t r = 0; r < g_h && r < bottom && rest > 0; r++) {
    int32_t rowstart = r * g_w;
    if (offset >= rowstart + g_w) continue;
    int32_t col = offset - rowstart;
    if (r < c.y || col > right) {
      if (!advance(g_w)) return;
      continue;
    }
    // With g_w 100 and a clip of columns 10 to 29, a run of 40 from column 5 skips 5 pixels here
    // and draws 20; what remains is too short to reach the next row.
    if (col < left) {
      if (!advance(left - col)) return;
      col = left;
    }
    int32_t k = std::min(rest, right - col);
    if (k > 0) walk(offset, p, uint16_t(k));
    if (!advance(rowstart + g_w - offset)) return;
  }
}

// ---- clipping helpers -----------------------------------------------------------------------

bool Surface::inclip(int16_t x, int16_t y) const {
  // A clip rectangle replaces the surface bounds in this test; the two are not combined.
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

// With a clip starting at row 10, row 5 becomes 10 but row -5 becomes 0, so the result can lie
// outside the clip.
int16_t Surface::clampy(int16_t y) const {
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
  // g_op stays G_FILL afterwards, so code that relies on another operation has to set it again
  // after drawing.
  g_op = G_FILL;
  spanop(offset, &colour, n);
}

void Surface::putspan(int16_t x, int16_t y, uint8_t* bytes, uint16_t n) {
  g_op = G_COPYINTO;
  spanop(pixelofs(x, y), bytes, n);
}

void Surface::getspan(int16_t x, int16_t y, uint8_t* bytes, uint16_t n) {
  g_op = G_COPYFROM;
  spanop(pixelofs(x, y), bytes, n);
}

void Surface::swapspan(int16_t x, int16_t y, uint8_t* bytes, uint16_t n) {
  g_op = G_EXCHANGE;
  spanop(pixelofs(x, y), bytes, n);
}

void Surface::putpixel(int16_t x, int16_t y, uint8_t colour) { fillspan(pixelofs(x, y), 1, colour); }

uint8_t Surface::getpixel(int16_t x, int16_t y) {
  // Column g_w would otherwise read the next row's first pixel. A pixel outside the clip gives 0
  // too, because getspan then leaves v untouched.
  if (x < 0 || x >= g_w || y < 0 || y >= g_h) return 0;
  uint8_t v = 0;
  int16_t key = g_transparent;
  g_transparent = -1;  // the caller's byte is the result, not a key to skip
  getspan(x, y, &v, 1);
  g_transparent = key;
  return v;
}
