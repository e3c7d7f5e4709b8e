// The palette: the VGA DAC through the video BIOS, the same whatever the surface.
#include <algorithm>

#include "graph/surface.h"
#include "platform/machine/vga.h"

namespace {

// Components are 6-bit values from 0 to 63, three bytes per entry, and are passed on unscaled.
void dacwrite(int first, int n, const uint8_t* rgb) {
  Regs r;
  r.ax = 0x1012;
  r.bx = uint16_t(first);
  r.cx = uint16_t(n);
  r.es = const_cast<uint8_t*>(rgb);
  int10(r);
}

// BIOS function 0x1017 is the counterpart of 0x1012 and fills rgb with n triples.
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
  // A negative first moves to 0 without shortening n. At the other end, 10 entries from 250 are
  // cut to 6.
  if (first < 0) first = 0;
  if (first > 255 || n <= 0) return false;
  n = int16_t(std::min<int>(n, 256 - first));
  return true;
}

}  // namespace

void Surface::setpalentry(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t rgb[3] = {uint8_t(r >> 2), uint8_t(g >> 2), uint8_t(b >> 2)};
  dacwrite(index, 1, rgb);
}

// Table holds the palette from entry 0 on, even when only a part is set. A shift of 2 turns 8-bit
// components into the DAC's 6 bits; 0 or less passes them unchanged.
void Surface::setpalblock(const uint8_t* table, int16_t first, int16_t n, int16_t shift) {
  if (!table || !palrange(first, n)) return;
  for (int i = first; i < first + n; i++) {
    uint8_t rgb[3];
    for (int k = 0; k < 3; k++) {
      uint8_t v = table[3 * i + k];
      rgb[k] = shift > 0 ? uint8_t(shift >= 8 ? 0 : v >> shift) : v;
    }
    dacwrite(i, 1, rgb);
  }
}

void Surface::getpalblock(uint8_t* table, int16_t first, int16_t n) {
  if (!table || !palrange(first, n)) return;
  // Entry first lands at its own place in the table, so setpalblock with the same range and shift
  // 0 can put it back.
  dacread(first, n, table + 3 * first);
}

void Surface::fillpal(const uint8_t* rgb, int16_t first, int16_t n) {
  static const uint8_t white[3] = {63, 63, 63};
  if (!palrange(first, n)) return;
  // Null means full white, in DAC units.
  if (!rgb) rgb = white;
  for (int i = first; i < first + n; i++) dacwrite(i, 1, rgb);
}

void Surface::greypal(int16_t first) {
  int16_t n = 64;
  // Near the end of the palette the ramp is cut, not squeezed: from entry 200 it stops at grey 55.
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
  // Reads all 256 entries so that cur, step and target share the same indexes.
  dacread(0, 256, cur);
  int a = first * 3, b = (last + 1) * 3;
  // With steps of 0 or less the loop and its division are skipped, and the target is set at once.
  for (int i = 0; i < steps; i++) {
    for (int k = a; k < b; k++) step[k] = uint8_t(cur[k] + i * (target[k] - cur[k]) / steps);
    dacwrite(first, last - first + 1, step + a);
  }
  dacwrite(first, last - first + 1, target + a);
}

void Surface::fadepal(uint8_t r, uint8_t g, uint8_t b, int16_t first, int16_t last,
                      int16_t steps) {
  uint8_t target[256 * 3];
  // The colour goes to the DAC unshifted, so r, g and b are 0 to 63 here, unlike in setpalentry.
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
  for (auto& c : colours) setpalentry(c[0], c[1], c[2], c[3]);
}
