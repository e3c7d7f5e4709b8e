#include "platform/video/termimage.h"

#include <chafa.h>

#include <algorithm>
#include <bit>
#include <numeric>

namespace platform {
namespace {

constexpr ChafaPixelType kPixels = std::endian::native == std::endian::little
                                       ? CHAFA_PIXEL_RGBA8_UNASSOCIATED
                                       : CHAFA_PIXEL_ABGR8_UNASSOCIATED;
}  // namespace

SixelBand sixelband(int r, int rows, int cellh) {
  SixelBand b;
  if (rows <= 0 || cellh <= 0 || r < 0 || r >= rows) return b;
  // As many rows of cells as make whole sixel rows, so that bands meet without a seam.
  int band = std::lcm(cellh, kSixelRows) / cellh;
  b.row = r - r % band;
  b.rows = std::min(band, rows - b.row);
  // The last band ends where the whole picture does.
  b.height = std::min(b.rows * cellh, sixelheight(rows * cellh) - b.row * cellh);
  return b;
}

TermImage::TermImage(ChafaTermInfo* info, int pixelmode) : info_(info), mode_(pixelmode) {
  chafa_term_info_ref(info_);
  config_ = chafa_canvas_config_new();
  chafa_canvas_config_set_pixel_mode(config_, ChafaPixelMode(mode_));
  // The frame has at most 256 colours, which the picture keeps as they are.
  chafa_canvas_config_set_canvas_mode(config_, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_dither_mode(config_, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config_, FALSE);
}

TermImage::~TermImage() {
  chafa_canvas_config_unref(config_);
  chafa_term_info_unref(info_);
}

void TermImage::place(int x, int y, int cols, int rows, int cellw, int cellh) {
  x_ = x;
  y_ = y;
  cols_ = std::max(cols, 0);
  rows_ = std::max(rows, 0);
  cellw_ = std::max(cellw, 1);
  cellh_ = std::max(cellh, 1);
  // A sixel picture shows whole sixel rows only: the frame is sampled to those, so that chafa
  // does not scale it, and a band comes out pixel for pixel as the whole picture has it.
  int height = rows_ * cellh_;
  if (mode_ == CHAFA_PIXEL_MODE_SIXELS) height = sixelheight(height);
  changes_.place(cols_, rows_, cellw_, cellh_, height);
}

void TermImage::draw(const uint8_t* frame, int pitch, const uint32_t* lut, int c0, int r0,
                     int cols, int rows, std::string& out) {
  int pw = cols * cellw_, ph = std::min(rows * cellh_, changes_.sampling().height() - r0 * cellh_);
  // Cells below the picture's last whole sixel row show nothing.
  if (ph <= 0) return;
  // Sampled to the picture's own size, so that chafa does not scale: every pixel keeps one of
  // the frame's colours, and a band comes out as the same part of the whole picture would.
  pixels_.resize(size_t(pw) * size_t(ph));
  samplerect(frame, pitch, lut, changes_.sampling(), c0 * cellw_, r0 * cellh_, pw, ph,
             pixels_.data());
  ChafaCanvasConfig* config = chafa_canvas_config_copy(config_);
  chafa_canvas_config_set_geometry(config, cols, rows);
  chafa_canvas_config_set_cell_geometry(config, cellw_, cellh_);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  chafa_canvas_draw_all_pixels(canvas, kPixels, reinterpret_cast<const guint8*>(pixels_.data()),
                               pw, ph, pw * 4);
  gchar buf[CHAFA_TERM_SEQ_LENGTH_MAX];
  gchar* e = chafa_term_info_emit_cursor_to_pos(info_, buf, guint(x_ + c0), guint(y_ + r0));
  out.append(buf, size_t(e - buf));
  GString* s = chafa_canvas_print(canvas, info_);
  out.append(s->str, s->len);
  g_string_free(s, TRUE);
  chafa_canvas_unref(canvas);
}

int TermImage::update(const uint8_t* frame, int w, int h, int pitch, const uint8_t* dac,
                      std::string& out) {
  if (cols_ == 0 || rows_ == 0 || w <= 0 || h <= 0) return 0;
  uint32_t lut[256];
  daclut(dac, lut);
  changes_.take(frame, w, h, pitch, lut);
  if (changes_.sampling().height() == 0) return 0;  // not one sixel row tall
  // The bands with changes, each from its first to its last changed column.
  struct Band {
    int r0, rows, c0, c1;
  };
  std::vector<Band> bands;
  size_t cells = 0;
  for (int r0 = 0; r0 < rows_;) {
    SixelBand sb = sixelband(r0, rows_, cellh_);
    Band b{r0, sb.rows, cols_, -1};
    for (int r = r0; r < r0 + b.rows; r++) {
      uint8_t* d = changes_.row(r);
      for (int c = 0; c < cols_; c++) {
        if (!d[c]) continue;
        d[c] = 0;
        cells++;
        b.c0 = std::min(b.c0, c);
        b.c1 = std::max(b.c1, c);
      }
    }
    if (b.c1 >= 0) bands.push_back(b);
    r0 += sb.rows;
  }
  if (bands.empty()) return 0;
  if (mode_ != CHAFA_PIXEL_MODE_SIXELS || cells == size_t(cols_) * size_t(rows_)) {
    // A new picture replaces the old one: the whole frame, once.
    draw(frame, pitch, lut, 0, 0, cols_, rows_, out);
    return 1;
  }
  for (const Band& b : bands) draw(frame, pitch, lut, b.c0, b.r0, b.c1 - b.c0 + 1, b.rows, out);
  return int(bands.size());
}

}  // namespace platform
