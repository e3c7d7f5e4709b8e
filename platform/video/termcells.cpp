#include "platform/video/termcells.h"

#include <chafa.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace platform {
namespace {

constexpr int kCell = CHAFA_SYMBOL_WIDTH_PIXELS;  // chafa's symbols are 8 x 8 pixels
static_assert(CHAFA_SYMBOL_HEIGHT_PIXELS == kCell);
// Unchanged cells between two changed ones that are sent again rather than skipped with a
// cursor move, which costs about as much as three cells.
constexpr int kGap = 3;
constexpr ChafaPixelType kPixels = std::endian::native == std::endian::little
                                       ? CHAFA_PIXEL_RGBA8_UNASSOCIATED
                                       : CHAFA_PIXEL_ABGR8_UNASSOCIATED;

void append(std::string& out, const gchar* from, const gchar* to) {
  out.append(from, size_t(to - from));
}

}  // namespace

TermCells::TermCells(ChafaTermInfo* info, int canvasmode) : info_(info), mode_(canvasmode) {
  chafa_term_info_ref(info_);
  // Block elements (halves, quadrants, eighths), the full block and the blank: symbols that
  // nearly every terminal font has.
  ChafaSymbolMap* map = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(
      map, ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_SPACE));
  config_ = chafa_canvas_config_new();
  chafa_canvas_config_set_canvas_mode(config_, ChafaCanvasMode(mode_));
  chafa_canvas_config_set_symbol_map(config_, map);
  chafa_symbol_map_unref(map);
  // Nothing that looks beyond a cell: no dithering, no preprocessing of the whole picture.
  chafa_canvas_config_set_dither_mode(config_, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config_, FALSE);
  chafa_canvas_config_set_work_factor(config_, 0.5f);
}

TermCells::~TermCells() {
  for (ChafaCanvas* c : canvases_)
    if (c) chafa_canvas_unref(c);
  chafa_canvas_config_unref(config_);
  chafa_term_info_unref(info_);
}

ChafaCanvas* TermCells::canvas(int width) {
  if (canvases_.size() <= size_t(width)) canvases_.resize(size_t(width) + 1, nullptr);
  ChafaCanvas*& c = canvases_[size_t(width)];
  if (!c) {
    ChafaCanvasConfig* one = chafa_canvas_config_copy(config_);
    chafa_canvas_config_set_geometry(one, width, 1);
    c = chafa_canvas_new(one);
    chafa_canvas_config_unref(one);
  }
  return c;
}

void TermCells::place(int x, int y, int cols, int rows) {
  x_ = x;
  y_ = y;
  cols_ = std::max(cols, 0);
  rows_ = std::max(rows, 0);
  size_t n = size_t(cols_) * size_t(rows_);
  cells_.assign(n, Cell{});
  shown_.assign(n, Cell{});
  dirty_.assign(n, 0);
  srcw_ = srch_ = 0;
  all_ = true;
}

void TermCells::forget() { std::fill(shown_.begin(), shown_.end(), Cell{}); }

void TermCells::resample(int w, int h) {
  sampling_.fit(w, h, cols_ * kCell, rows_ * kCell);
  auto spans = [](const std::vector<int>& from, int n, std::vector<int>& first,
                  std::vector<int>& last) {
    first.assign(size_t(n), INT_MAX);
    last.assign(size_t(n), -1);
    for (size_t p = 0; p < from.size(); p++) {
      int cell = int(p) / kCell, src = from[p];
      first[size_t(src)] = std::min(first[size_t(src)], cell);
      last[size_t(src)] = std::max(last[size_t(src)], cell);
    }
  };
  spans(sampling_.sx, w, colfirst_, collast_);
  spans(sampling_.sy, h, rowfirst_, rowlast_);
  srcw_ = w;
  srch_ = h;
  lastframe_.assign(size_t(w) * size_t(h), 0);
  all_ = true;
}

void TermCells::markchanged(const uint8_t* frame, int pitch, const uint32_t* lut) {
  bool recoloured[256];
  bool any = false;
  for (int i = 0; i < 256; i++) any |= recoloured[i] = lut[i] != lastlut_[i];
  for (int y = 0; y < srch_; y++) {
    if (rowfirst_[size_t(y)] > rowlast_[size_t(y)]) continue;
    const uint8_t* f = frame + size_t(y) * size_t(pitch);
    const uint8_t* l = lastframe_.data() + size_t(y) * size_t(srcw_);
    if (!any && std::memcmp(f, l, size_t(srcw_)) == 0) continue;
    for (int x = 0; x < srcw_; x++) {
      if (f[x] == l[x] && !recoloured[f[x]]) continue;
      for (int r = rowfirst_[size_t(y)]; r <= rowlast_[size_t(y)]; r++)
        for (int c = colfirst_[size_t(x)]; c <= collast_[size_t(x)]; c++)
          dirty_[size_t(r) * size_t(cols_) + size_t(c)] = 1;
    }
  }
}

void TermCells::draw(const uint8_t* frame, int pitch, const uint32_t* lut, int row, int c0,
                     int c1) {
  int n = c1 - c0, pw = n * kCell;
  pixels_.resize(size_t(pw) * kCell);
  samplerect(frame, pitch, lut, sampling_, c0 * kCell, row * kCell, pw, kCell, pixels_.data());
  ChafaCanvas* cv = canvas(n);
  chafa_canvas_draw_all_pixels(cv, kPixels, reinterpret_cast<const guint8*>(pixels_.data()), pw,
                               kCell, pw * 4);
  for (int i = 0; i < n; i++) {
    Cell c;
    c.ch = chafa_canvas_get_char_at(cv, i, 0);
    gint fg = 0, bg = 0;
    chafa_canvas_get_raw_colors_at(cv, i, 0, &fg, &bg);
    c.fg = fg;
    c.bg = bg;
    // Colours a cell does not show, made equal so they never count as a change.
    if (mode_ == CHAFA_CANVAS_MODE_FGBG) c.fg = c.bg = 0;
    if (c.ch == ' ') c.fg = c.bg;
    if (c.ch == 0x2588) c.bg = c.fg;  // full block
    cells_[size_t(row) * size_t(cols_) + size_t(c0 + i)] = c;
  }
  drawn_ += size_t(n);
}

size_t TermCells::update(const uint8_t* frame, int w, int h, int pitch, const uint8_t* dac,
                         std::string& out) {
  drawn_ = 0;
  if (cols_ == 0 || rows_ == 0 || w <= 0 || h <= 0) return 0;
  if (w != srcw_ || h != srch_) resample(w, h);
  uint32_t lut[256];
  daclut(dac, lut);
  if (all_)
    std::fill(dirty_.begin(), dirty_.end(), 1);
  else
    markchanged(frame, pitch, lut);
  for (int r = 0; r < rows_; r++) {
    uint8_t* d = dirty_.data() + size_t(r) * size_t(cols_);
    for (int c = 0; c < cols_;) {
      if (!d[c]) {
        c++;
        continue;
      }
      int end = c;
      while (end < cols_ && d[end]) d[end++] = 0;
      draw(frame, pitch, lut, r, c, end);
      c = end;
    }
  }
  for (int y = 0; y < h; y++)
    std::memcpy(lastframe_.data() + size_t(y) * size_t(w), frame + size_t(y) * size_t(pitch),
                size_t(w));
  std::memcpy(lastlut_, lut, sizeof lastlut_);
  all_ = false;
  size_t sent = 0;
  emit(out, sent);
  return sent;
}

void TermCells::pen(std::string& out, const Cell& c) {
  if (mode_ == CHAFA_CANVAS_MODE_FGBG || mode_ == CHAFA_CANVAS_MODE_FGBG_BGFG) return;
  bool fg = !penknown_ || pen_.fg != c.fg, bg = !penknown_ || pen_.bg != c.bg;
  if (!fg && !bg) return;
  gchar buf[CHAFA_TERM_SEQ_LENGTH_MAX * 2];
  gchar* e = buf;
  auto r = [](int32_t v) { return guint8(v >> 16); };
  auto g = [](int32_t v) { return guint8(v >> 8); };
  auto b = [](int32_t v) { return guint8(v); };
  switch (mode_) {
    case CHAFA_CANVAS_MODE_TRUECOLOR:
      if (fg && bg)
        e = chafa_term_info_emit_set_color_fgbg_direct(info_, e, r(c.fg), g(c.fg), b(c.fg), r(c.bg),
                                                       g(c.bg), b(c.bg));
      else if (fg)
        e = chafa_term_info_emit_set_color_fg_direct(info_, e, r(c.fg), g(c.fg), b(c.fg));
      else
        e = chafa_term_info_emit_set_color_bg_direct(info_, e, r(c.bg), g(c.bg), b(c.bg));
      break;
    case CHAFA_CANVAS_MODE_INDEXED_256:
    case CHAFA_CANVAS_MODE_INDEXED_240:
      if (fg && bg)
        e = chafa_term_info_emit_set_color_fgbg_256(info_, e, guint8(c.fg), guint8(c.bg));
      else if (fg)
        e = chafa_term_info_emit_set_color_fg_256(info_, e, guint8(c.fg));
      else
        e = chafa_term_info_emit_set_color_bg_256(info_, e, guint8(c.bg));
      break;
    case CHAFA_CANVAS_MODE_INDEXED_16:
      if (fg && bg)
        e = chafa_term_info_emit_set_color_fgbg_16(info_, e, guint8(c.fg), guint8(c.bg));
      else if (fg)
        e = chafa_term_info_emit_set_color_fg_16(info_, e, guint8(c.fg));
      else
        e = chafa_term_info_emit_set_color_bg_16(info_, e, guint8(c.bg));
      break;
    case CHAFA_CANVAS_MODE_INDEXED_16_8:
      if (fg) e = chafa_term_info_emit_set_color_fg_16(info_, e, guint8(c.fg));
      if (bg) e = chafa_term_info_emit_set_color_bg_8(info_, e, guint8(c.bg));
      break;
    default:  // 8 colours
      if (fg && bg)
        e = chafa_term_info_emit_set_color_fgbg_8(info_, e, guint8(c.fg), guint8(c.bg));
      else if (fg)
        e = chafa_term_info_emit_set_color_fg_8(info_, e, guint8(c.fg));
      else
        e = chafa_term_info_emit_set_color_bg_8(info_, e, guint8(c.bg));
      break;
  }
  append(out, buf, e);
  pen_ = c;
  penknown_ = true;
}

void TermCells::emit(std::string& out, size_t& sent) {
  // Whatever was written in between may have set other colours.
  penknown_ = false;
  gchar buf[CHAFA_TERM_SEQ_LENGTH_MAX];
  for (int r = 0; r < rows_; r++) {
    Cell* want = cells_.data() + size_t(r) * size_t(cols_);
    Cell* has = shown_.data() + size_t(r) * size_t(cols_);
    for (int c = 0; c < cols_;) {
      if (want[c] == has[c]) {
        c++;
        continue;
      }
      // A run of changed cells, through gaps of up to kGap unchanged ones.
      int end = c + 1;
      for (int k = end; k < cols_ && k - end <= kGap; k++)
        if (!(want[k] == has[k])) end = k + 1;
      append(out, buf,
             chafa_term_info_emit_cursor_to_pos(info_, buf, guint(x_ + c), guint(y_ + r)));
      for (int i = c; i < end; i++) {
        pen(out, want[i]);
        gchar utf8[8];
        out.append(utf8, size_t(g_unichar_to_utf8(want[i].ch, utf8)));
        has[i] = want[i];
        sent++;
      }
      c = end;
    }
  }
  if (sent) append(out, buf, chafa_term_info_emit_reset_attributes(info_, buf));
}

}  // namespace platform
