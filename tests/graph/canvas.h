// A plain 320 x 200 surface over its own memory, and helpers to look at what was drawn.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "graph/surface.h"

struct Canvas {
  std::vector<uint8_t> mem;
  Surface s;
  explicit Canvas(int16_t w = 320, int16_t h = 200, uint8_t fill = 0)
      : mem(size_t(w) * h, fill), s(mem.data(), w, h) {}
  uint8_t at(int x, int y) const { return mem[size_t(y) * s.g_w + x]; }
  // Pixels of colour c, and their bounding box as "x0,y0-x1,y1" (empty when none).
  int count(uint8_t c) const {
    int n = 0;
    for (uint8_t v : mem) n += v == c;
    return n;
  }
  std::string box(uint8_t c) const {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    for (int y = 0; y < s.g_h; y++)
      for (int x = 0; x < s.g_w; x++)
        if (at(x, y) == c) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0) return "";
    return std::to_string(x0) + "," + std::to_string(y0) + "-" + std::to_string(x1) + "," +
           std::to_string(y1);
  }
};
