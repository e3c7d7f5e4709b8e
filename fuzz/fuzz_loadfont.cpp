// Arbitrary bytes as a font file: loadfont must read them without reading past what it holds,
// and every glyph it accepts must draw inside the surface.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graph/font.h"
#include "graph/surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("font", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  BitmapFont* font = loadfont(path.c_str());
  if (!font) return 0;
  std::vector<uint8_t> mem(64 * 48);
  Surface s(mem.data(), 64, 48);
  s.setfont(font);
  for (int code = 0; code < 256; code += 17)
    s.drawchar(uint8_t(code), int16_t(code % 60 - 8), int16_t(code % 50 - 8), 1, code & 1 ? 2 : -1);
  freefont(font);
  return 0;
}
