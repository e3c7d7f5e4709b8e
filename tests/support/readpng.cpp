/*
 * Decodes PNG files through libpng into plain vectors, either as stored palette indices or
 * converted to RGB. Both readers give a shared helper their transforms and a callback; the helper
 * owns the file and libpng's structures, and frees the rows once the callback returns, so the
 * callback has to copy them.
 */
#include "tests/support/readpng.h"

#include <csetjmp>
#include <cstdio>
#include <functional>

namespace {

// Reads the PNG at path with libpng's transforms and hands the decoded image to take; false
// when the file is missing or not a PNG.
bool readwith(const std::string& path, int transforms,
              const std::function<void(png_structp, png_infop)>& take) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so a damaged file is cleaned up and returns
  // false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_png(png, info, transforms, nullptr);
  take(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

}  // namespace

bool readpng(const std::string& path, Png& out) {
  return readwith(path, PNG_TRANSFORM_IDENTITY, [&](png_structp png, png_infop info) {
    out.w = int(png_get_image_width(png, info));
    out.h = int(png_get_image_height(png, info));
    png_colorp pal = nullptr;
    int n = 0;
    if (png_get_PLTE(png, info, &pal, &n)) out.palette.assign(pal, pal + n);
    png_bytepp rows = png_get_rows(png, info);
    // One byte per pixel holds for 8-bit indexed images only, and the rows are appended, so out
    // should come in empty.
    for (int y = 0; y < out.h; y++) out.pixels.insert(out.pixels.end(), rows[y], rows[y] + out.w);
  });
}

bool readrgb(const std::string& path, RgbImage& out) {
  // Together these reduce every colour type and depth to three bytes per pixel, so a row 640 wide
  // is 1920 bytes.
  const int rgb = PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_STRIP_ALPHA |
                  PNG_TRANSFORM_GRAY_TO_RGB;
  return readwith(path, rgb, [&](png_structp png, png_infop info) {
    out.w = int(png_get_image_width(png, info));
    out.h = int(png_get_image_height(png, info));
    png_bytepp rows = png_get_rows(png, info);
    out.rgb.clear();
    for (int y = 0; y < out.h; y++) out.rgb.insert(out.rgb.end(), rows[y], rows[y] + 3 * out.w);
  });
}
