#include "platform/video/termpixels.h"

#include "base/krassert.h"
#include "platform/machine/vga.h"

namespace platform {

void daclut(const uint8_t* dac, uint32_t lut[256]) {
  for (int i = 0; i < 256; i++)
    lut[i] = dacto8(dac[3 * i]) | dacto8(dac[3 * i + 1]) << 8 | dacto8(dac[3 * i + 2]) << 16 |
             0xFF000000u;
}

void Sampling::fit(int srcw, int srch, int pw, int ph) {
  KR_ASSERT(srcw > 0 && srch > 0 && pw > 0 && ph > 0);
  sx.resize(size_t(pw));
  sy.resize(size_t(ph));
  // The frame pixel under each picture pixel's centre.
  for (int x = 0; x < pw; x++) sx[size_t(x)] = int((int64_t(2 * x + 1) * srcw) / (2 * int64_t(pw)));
  for (int y = 0; y < ph; y++) sy[size_t(y)] = int((int64_t(2 * y + 1) * srch) / (2 * int64_t(ph)));
}

void samplerect(const uint8_t* frame, int pitch, const uint32_t* lut, const Sampling& s, int x0,
                int y0, int w, int h, uint32_t* out) {
  KR_ASSERT(x0 >= 0 && y0 >= 0 && x0 + w <= s.width() && y0 + h <= s.height());
  const int* sx = s.sx.data() + x0;
  for (int y = 0; y < h; y++) {
    const uint8_t* row = frame + size_t(s.sy[size_t(y0 + y)]) * size_t(pitch);
    for (int x = 0; x < w; x++) *out++ = lut[row[sx[x]]];
  }
}

}  // namespace platform
