/*
 * Turns a frame of colour indices into picture pixels and finds which cells a new frame alters.
 * place() sets the cell grid; take() then compares a frame with its stored copy, rebuilding the
 * sampling tables when the frame's size differs. Whoever draws samples through those same tables
 * and clears the marks, so marks left standing add up over later takes.
 */
#include "platform/video/termpixels.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/krassert.h"
#include "platform/machine/vga.h"

namespace platform {

void daclut(const uint8_t* dac, uint32_t lut[256]) {
  for (int i = 0; i < 256; i++)
    lut[i] = dacto8(dac[3 * i]) | dacto8(dac[3 * i + 1]) << 8 | dacto8(dac[3 * i + 2]) << 16 |
             0xFF000000u;
}

// The rounded-down quotient stays below srcw or srch, so no entry points outside the frame. With 4
// columns shown as 2, x = 0 gives 4 / 4 = 1 and x = 1 gives 12 / 4 = 3; columns 0 and 2 go unseen.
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

void CellChanges::place(int cols, int rows, int cellw, int cellh, int height) {
  cols_ = std::max(cols, 0);
  rows_ = std::max(rows, 0);
  cellw_ = cellw;
  cellh_ = cellh;
  // Capped at the grid's height, because resample() turns these pixel rows into cell rows that
  // index dirty_.
  height_ = height < 0 ? rows_ * cellh_ : std::min(height, rows_ * cellh_);
  dirty_.assign(size_t(cols_) * size_t(rows_), 1);
  sampling_ = {};
  // take() ignores empty frames, so a size of 0 x 0 forces it to resample next time.
  srcw_ = srch_ = 0;
  all_ = true;
}

void CellChanges::resample(int w, int h) {
  sampling_.fit(w, h, cols_ * cellw_, height_);
  auto spans = [](const std::vector<int>& from, int n, int cell, std::vector<int>& first,
                  std::vector<int>& last) {
    // A frame column or row that is not sampled keeps INT_MAX and -1, which makes the marking
    // loops in take() run zero times.
    first.assign(size_t(n), INT_MAX);
    last.assign(size_t(n), -1);
    for (size_t p = 0; p < from.size(); p++) {
      int c = int(p) / cell, src = from[p];
      first[size_t(src)] = std::min(first[size_t(src)], c);
      last[size_t(src)] = std::max(last[size_t(src)], c);
    }
  };
  spans(sampling_.sx, w, cellw_, colfirst_, collast_);
  spans(sampling_.sy, h, cellh_, rowfirst_, rowlast_);
  srcw_ = w;
  srch_ = h;
  last_.assign(size_t(w) * size_t(h), 0);
  all_ = true;
}

void CellChanges::take(const uint8_t* frame, int w, int h, int pitch, const uint32_t* lut) {
  if (cols_ == 0 || height_ <= 0 || w <= 0 || h <= 0) return;
  if (w != srcw_ || h != srch_) resample(w, h);
  if (all_) {
    std::fill(dirty_.begin(), dirty_.end(), 1);
  } else {
    bool recoloured[256];
    bool any = false;
    // The |= does not short-circuit, so all 256 flags are filled in even once any is true.
    for (int i = 0; i < 256; i++) any |= recoloured[i] = lut[i] != lastlut_[i];
    for (int y = 0; y < h; y++) {
      if (rowfirst_[size_t(y)] > rowlast_[size_t(y)]) continue;
      const uint8_t* f = frame + size_t(y) * size_t(pitch);
      const uint8_t* l = last_.data() + size_t(y) * size_t(w);
      if (!any && std::memcmp(f, l, size_t(w)) == 0) continue;
      for (int x = 0; x < w; x++) {
        if (f[x] == l[x] && !recoloured[f[x]]) continue;
        for (int r = rowfirst_[size_t(y)]; r <= rowlast_[size_t(y)]; r++)
          for (int c = colfirst_[size_t(x)]; c <= collast_[size_t(x)]; c++)
            dirty_[size_t(r) * size_t(cols_) + size_t(c)] = 1;
      }
    }
  }
  // Copied row by row because last_ is packed w bytes wide while the frame's rows lie pitch apart.
  for (int y = 0; y < h; y++)
    std::memcpy(last_.data() + size_t(y) * size_t(w), frame + size_t(y) * size_t(pitch), size_t(w));
  std::memcpy(lastlut_, lut, sizeof lastlut_);
  all_ = false;
}

}  // namespace platform
