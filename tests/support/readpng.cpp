#include "tests/support/readpng.h"

#include <csetjmp>
#include <cstdio>

bool readpng(const std::string& path, Png& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  out.w = int(png_get_image_width(png, info));
  out.h = int(png_get_image_height(png, info));
  png_colorp pal = nullptr;
  int n = 0;
  if (png_get_PLTE(png, info, &pal, &n)) out.palette.assign(pal, pal + n);
  png_bytepp rows = png_get_rows(png, info);
  for (int y = 0; y < out.h; y++) out.pixels.insert(out.pixels.end(), rows[y], rows[y] + out.w);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

bool readrgb(const std::string& path, RgbImage& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_png(png, info,
               PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_STRIP_ALPHA |
                   PNG_TRANSFORM_GRAY_TO_RGB,
               nullptr);
  out.w = int(png_get_image_width(png, info));
  out.h = int(png_get_image_height(png, info));
  png_bytepp rows = png_get_rows(png, info);
  out.rgb.clear();
  for (int y = 0; y < out.h; y++) out.rgb.insert(out.rgb.end(), rows[y], rows[y] + 3 * out.w);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}
