// Reads a PNG back for checks: its size, its palette and its pixels as palette indices.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct Png {
  int w = 0, h = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> pixels;
};

bool readpng(const std::string& path, Png& out);
