/*
 * Turns the card's picture into an indexed PNG on disk. Both public functions check the card's
 * mode and end in writepng, which has encode fill a PutFile's stream and commits it only once
 * encoding succeeded. Failures travel back as false plus a reason string, which must start empty
 * because the first message put there is kept.
 */
#include "platform/video/pngfile.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/putfile.h"
#include "platform/machine/vga.h"
#include "platform/video/textframe.h"

namespace platform {

namespace {

// libpng's complaints go into the reason, not onto stderr.
void pngerror(png_structp png, png_const_charp text) {
  if (auto* why = static_cast<std::string*>(png_get_error_ptr(png)); why->empty()) *why = text;
  // libpng requires that its error handler never return; this lands at the setjmp in encode, with
  // 1 as its result.
  png_longjmp(png, 1);
}

void pngwarning(png_structp, png_const_charp) {}

// The frame as a PNG into f: true, or false with why set. Alone in its function, away from
// what libpng's longjmp could clobber.
bool encode(const uint8_t* frame, int width, int height, int pitch, const uint8_t* dac,
            std::FILE* f, std::string& why) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, pngerror, pngwarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Sized before setjmp, so a jump back from libpng skips neither its construction nor its
  // destruction.
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  volatile bool ok = false;  // kept across libpng's longjmp
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; i++) {
      // Colour i takes three consecutive DAC bytes: colour 5 reads bytes 15, 16 and 17.
      palette[i].red = png_byte(dacto8(dac[3 * i]));
      palette[i].green = png_byte(dacto8(dac[3 * i + 1]));
      palette[i].blue = png_byte(dacto8(dac[3 * i + 2]));
    }
    png_set_PLTE(png, info, palette, 256);
    for (int y = 0; y < height; y++)
      rows[size_t(y)] = const_cast<png_bytep>(frame + size_t(y) * size_t(pitch));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    ok = true;
  }
  if (!ok) {
    int err = errno;
    // A stream error replaces libpng's own message with the system's reason, from the errno saved
    // above.
    if (std::ferror(f)) why = std::strerror(err);
    if (why.empty()) why = "out of memory";
  }
  // Reached on success and failure alike; a null png or info is passed as no pointer at all.
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return ok;
}

bool writepng(const uint8_t* frame, int width, int height, int pitch, const uint8_t* dac,
              const std::string& path, std::string& why) {
  PutFile out;
  if (!out.begin(path.c_str(), why)) return false;
  if (!encode(frame, width, height, pitch, dac, out.file(), why)) return false;  // abandoned
  return out.commit(why) == 1;
}

}  // namespace

bool writeframepng(VideoCard& card, const std::string& path, std::string* why) {
  std::string reason;
  // A caller that wants no reason gets a local string, so the code below can write through why
  // unconditionally.
  if (!why) why = &reason;
  why->clear();
  if (!card.graphics() || card.width() <= 0 || card.height() <= 0) {
    *why = "no graphics frame";
    return false;
  }
  return writepng(card.frame(), card.width(), card.height(), card.pitch(), card.dac(), path, *why);
}

bool writescreenpng(VideoCard& card, const std::string& path, std::string* why) {
  if (card.graphics()) return writeframepng(card, path, why);
  std::string reason;
  if (!why) why = &reason;
  why->clear();
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  // Sets w and h; its rows are packed, so w also serves as the pitch.
  textframe(card, px, w, h);
  return writepng(px.data(), w, h, w, card.dac(), path, *why);
}

}  // namespace platform
