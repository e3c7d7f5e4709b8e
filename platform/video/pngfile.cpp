/*
 * Saves the video card's frame as an indexed PNG through libpng, whose errors come back by
 * longjmp. Once the file is open, success and failure meet at one clean-up that frees libpng's
 * structures, closes the file and deletes it on failure.
 */
#include "platform/video/pngfile.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/machine/vga.h"

namespace platform {

bool writeframepng(VideoCard& card, const std::string& path) {
  if (!card.graphics() || card.width() <= 0 || card.height() <= 0) return false;
  const uint8_t* frame = card.frame();
  const uint8_t* dac = card.dac();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Made before setjmp, so that a longjmp out of libpng does not skip its destructor.
  std::vector<png_bytep> rows(size_t(card.height()));
  volatile bool ok = false;  // kept across libpng's longjmp
  // setjmp gives 0 at first; a libpng error comes back here with a nonzero value, which skips to
  // the clean-up with ok still false.
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(card.width()), png_uint_32(card.height()), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; i++) {
      palette[i].red = png_byte(dacto8(dac[3 * i]));
      palette[i].green = png_byte(dacto8(dac[3 * i + 1]));
      palette[i].blue = png_byte(dacto8(dac[3 * i + 2]));
    }
    png_set_PLTE(png, info, palette, 256);
    for (int y = 0; y < card.height(); y++)
      rows[size_t(y)] = const_cast<png_bytep>(frame + size_t(y) * card.pitch());
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    ok = true;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Closing writes out buffered data, so a full disk may show only here.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace platform
