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

// Any PNG as 8-bit RGB: w x h pixels of 3 bytes, row after row.
struct RgbImage {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};
bool readrgb(const std::string& path, RgbImage& out);
