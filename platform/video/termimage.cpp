#include "platform/video/termimage.h"

#include <chafa.h>

#include <bit>

namespace platform {
namespace {

constexpr ChafaPixelType kPixels = std::endian::native == std::endian::little
                                       ? CHAFA_PIXEL_RGBA8_UNASSOCIATED
                                       : CHAFA_PIXEL_ABGR8_UNASSOCIATED;

}  // namespace

TermImage::TermImage(ChafaTermInfo* info, int pixelmode) : info_(info), mode_(pixelmode) {
  chafa_term_info_ref(info_);
}

TermImage::~TermImage() {
  if (canvas_) chafa_canvas_unref(canvas_);
  chafa_term_info_unref(info_);
}

void TermImage::place(int x, int y, int cols, int rows, int cellw, int cellh) {
  x_ = x;
  y_ = y;
  cols_ = cols;
  rows_ = rows;
  cellw_ = cellw;
  cellh_ = cellh;
  srcw_ = srch_ = 0;
  if (canvas_) chafa_canvas_unref(canvas_);
  canvas_ = nullptr;
  if (cols <= 0 || rows <= 0 || cellw <= 0 || cellh <= 0) return;
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_pixel_mode(config, ChafaPixelMode(mode_));
  chafa_canvas_config_set_geometry(config, cols, rows);
  chafa_canvas_config_set_cell_geometry(config, cellw, cellh);
  // The frame has at most 256 colours, which the picture keeps as they are.
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  canvas_ = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
}

void TermImage::update(const uint8_t* frame, int w, int h, int pitch, const uint8_t* dac,
                       std::string& out) {
  if (!canvas_ || w <= 0 || h <= 0) return;
  int pw = cols_ * cellw_, ph = rows_ * cellh_;
  if (w != srcw_ || h != srch_) {
    // Sampled to the picture's size here, so that chafa does not scale: every pixel keeps
    // one of the frame's colours.
    sampling_.fit(w, h, pw, ph);
    srcw_ = w;
    srch_ = h;
  }
  uint32_t lut[256];
  daclut(dac, lut);
  pixels_.resize(size_t(pw) * size_t(ph));
  samplerect(frame, pitch, lut, sampling_, 0, 0, pw, ph, pixels_.data());
  chafa_canvas_draw_all_pixels(canvas_, kPixels, reinterpret_cast<const guint8*>(pixels_.data()),
                               pw, ph, pw * 4);
  gchar buf[CHAFA_TERM_SEQ_LENGTH_MAX];
  gchar* e = chafa_term_info_emit_cursor_to_pos(info_, buf, guint(x_), guint(y_));
  out.append(buf, size_t(e - buf));
  GString* s = chafa_canvas_print(canvas_, info_);
  out.append(s->str, s->len);
  g_string_free(s, TRUE);
}

}  // namespace platform
