#include "platform/video/termcells.h"

#include <chafa.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {
namespace {

constexpr int kCell = CHAFA_SYMBOL_WIDTH_PIXELS;  // chafa's symbols are 8 x 8 pixels
static_assert(CHAFA_SYMBOL_HEIGHT_PIXELS == kCell);
// Unchanged cells between two changed ones that are sent again rather than skipped with a
// cursor move, which costs about as much as three cells.
constexpr int kGap = 3;
// Colours whose one-colour cell is kept; a palette that keeps changing starts the list anew.
constexpr size_t kSolidsKept = 4096;
constexpr ChafaPixelType kPixels = std::endian::native == std::endian::little
                                       ? CHAFA_PIXEL_RGBA8_UNASSOCIATED
                                       : CHAFA_PIXEL_ABGR8_UNASSOCIATED;

void append(std::string& out, const gchar* from, const gchar* to) {
  out.append(from, size_t(to - from));
}

}  // namespace

TermCells::TermCells(ChafaTermInfo* info, int canvasmode, bool utf8)
    : info_(info), mode_(canvasmode) {
  chafa_term_info_ref(info_);
  // Block elements (halves, quadrants, eighths), the full block and the blank: symbols that
  // nearly every terminal font has; ASCII's own where the locale's characters are not UTF-8.
  ChafaSymbolMap* map = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(
      map, utf8 ? ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SOLID |
                                  CHAFA_SYMBOL_TAG_SPACE)
                : ChafaSymbolTags(CHAFA_SYMBOL_TAG_ASCII | CHAFA_SYMBOL_TAG_SPACE));
  config_ = chafa_canvas_config_new();
  chafa_canvas_config_set_canvas_mode(config_, ChafaCanvasMode(mode_));
  chafa_canvas_config_set_symbol_map(config_, map);
  chafa_symbol_map_unref(map);
  // Nothing that looks beyond a cell: no dithering, no preprocessing of the whole picture.
  chafa_canvas_config_set_dither_mode(config_, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config_, FALSE);
  // Below this, chafa's pick of a cell's symbol was seen to vary with the cells drawn with it.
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
  changes_.place(cols_, rows_, kCell, kCell);
}

void TermCells::forget() { std::fill(shown_.begin(), shown_.end(), Cell{}); }

TermCells::Cell TermCells::tocell(ChafaCanvas* cv, int i) const {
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
  return c;
}

// Most cells of the screen are of one colour (the background, inside a label); chafa's cell
// for each such colour is kept, which makes drawing the whole picture several times quicker.
TermCells::Cell TermCells::solid(uint32_t rgba) {
  auto it = solids_.find(rgba);
  if (it != solids_.end()) return it->second;
  if (solids_.size() >= kSolidsKept) solids_.clear();
  uint32_t px[kCell * kCell];
  std::fill(std::begin(px), std::end(px), rgba);
  ChafaCanvas* cv = canvas(1);
  chafa_canvas_draw_all_pixels(cv, kPixels, reinterpret_cast<const guint8*>(px), kCell, kCell,
                               kCell * 4);
  return solids_[rgba] = tocell(cv, 0);
}

void TermCells::draw(const uint8_t* frame, int pitch, const uint32_t* lut, int row, int c0,
                     int c1) {
  int n = c1 - c0, pw = n * kCell;
  pixels_.resize(size_t(pw) * kCell);
  samplerect(frame, pitch, lut, changes_.sampling(), c0 * kCell, row * kCell, pw, kCell, pixels_.data());
  Cell* out = cells_.data() + size_t(row) * size_t(cols_) + size_t(c0);
  drawn_ += size_t(n);
  auto uniform = [&](int i) {
    const uint32_t* p = pixels_.data() + size_t(i) * kCell;
    for (int y = 0; y < kCell; y++, p += pw)
      for (int x = 0; x < kCell; x++)
        if (p[x] != pixels_[size_t(i) * kCell]) return false;
    return true;
  };
  for (int i = 0; i < n;) {
    if (uniform(i)) {
      out[i] = solid(pixels_[size_t(i) * kCell]);
      i++;
      continue;
    }
    int end = i + 1;
    while (end < n && !uniform(end)) end++;
    // The cells i .. end - 1 are a rectangle of the run's pixels, rows pw pixels apart.
    ChafaCanvas* cv = canvas(end - i);
    chafa_canvas_draw_all_pixels(cv, kPixels,
                                 reinterpret_cast<const guint8*>(pixels_.data() + size_t(i) * kCell),
                                 (end - i) * kCell, kCell, pw * 4);
    for (int k = i; k < end; k++) out[k] = tocell(cv, k - i);
    i = end;
  }
}

size_t TermCells::update(const uint8_t* frame, int w, int h, int pitch, const uint8_t* dac,
                         std::string& out) {
  drawn_ = 0;
  if (cols_ == 0 || rows_ == 0 || w <= 0 || h <= 0) return 0;
  uint32_t lut[256];
  daclut(dac, lut);
  changes_.take(frame, w, h, pitch, lut);
  for (int r = 0; r < rows_; r++) {
    uint8_t* d = changes_.row(r);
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
