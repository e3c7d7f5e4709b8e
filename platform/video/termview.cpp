#include "platform/video/termview.h"

#include <chafa.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/console/console.h"
#include "platform/video/termcells.h"
#include "platform/video/termimage.h"
#include "platform/video/termtext.h"

namespace platform {
namespace {

constexpr int64_t kFrameUs = 1000000 / 30;
constexpr int64_t kLookUs = kFrameUs / 4;  // after a look that found nothing to send
// A picture in the terminal's own graphics takes milliseconds to make: the next one waits this
// many times as long, so that the program keeps most of its time for the MIDI it relays.
constexpr int64_t kImageCostFactor = 4;
// How long giving the terminal back waits for it to take what is still queued.
constexpr int kCloseWaitMs = 1000;
// kitty and iTerm2 scale a picture to the cells it covers: it need not have more pixels than
// this, about the frame's own.
constexpr int kScaledWidth = 320, kScaledHeight = 240;

// Not in chafa's sequences: the alternate screen, and CAN, which ends a sequence cut short.
constexpr const char* kEnterAlternate = "\x1b[?1049h";
constexpr const char* kLeaveAlternate = "\x1b[?1049l";
constexpr char kCancel = '\x18';
constexpr const char* kEscEnds = "Esc ends";

std::string seq(gchar* (*emit)(const ChafaTermInfo*, gchar*), const ChafaTermInfo* info) {
  gchar buf[CHAFA_TERM_SEQ_LENGTH_MAX];
  return std::string(buf, size_t(emit(info, buf) - buf));
}

std::string cursorto(const ChafaTermInfo* info, int x, int y) {
  gchar buf[CHAFA_TERM_SEQ_LENGTH_MAX];
  return std::string(buf, size_t(chafa_term_info_emit_cursor_to_pos(info, buf, guint(x), guint(y)) - buf));
}

// The terminal's graphics as chafa's database knows them; pixels one to one (sixel) only where
// the size of a cell in pixels is known.
ChafaPixelMode pixelmodefor(const ChafaTermInfo* info, bool cellsize) {
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1))
    return CHAFA_PIXEL_MODE_KITTY;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE))
    return CHAFA_PIXEL_MODE_ITERM2;
  if (cellsize && chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS))
    return CHAFA_PIXEL_MODE_SIXELS;
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

// What puts the screen back: starts with CAN, so that a sequence cut short ends there.
std::string screenreset(const ChafaTermInfo* info) {
  std::string s(1, kCancel);
  s += seq(chafa_term_info_emit_reset_attributes, info);
  s += seq(chafa_term_info_emit_enable_wrap, info);
  s += seq(chafa_term_info_emit_enable_cursor, info);
  return s + kLeaveAlternate;
}

// Text for the status line as it is only where it is plain printable text: a link's name holds
// a path, a message anything, and the terminal must not take it for a sequence.
std::string printable(std::string text) {
  for (char& c : text)
    if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) c = '?';
  return text;
}

ChafaCanvasMode canvasmodefor(const ChafaTermInfo* info) {
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT))
    return CHAFA_CANVAS_MODE_TRUECOLOR;
  // The 16 lowest of 256 are the ones terminals theme: chafa's 240 leave them out.
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256))
    return CHAFA_CANVAS_MODE_INDEXED_240;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16))
    return CHAFA_CANVAS_MODE_INDEXED_16;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_8))
    return CHAFA_CANVAS_MODE_INDEXED_8;
  return CHAFA_CANVAS_MODE_FGBG;
}

}  // namespace

TermFit fitpicture(int cols, int rows, int cellw, int cellh) {
  TermFit f;
  int avail = rows - 1;
  if (cols <= 0 || avail <= 0) return f;
  if (cellw <= 0 || cellh <= 0) cellw = 1, cellh = 2;
  // Width : height in pixels is 4 : 3; rounded to the nearest cell.
  int64_t w = (int64_t(avail) * cellh * 8 + 3 * cellw) / (6 * int64_t(cellw));
  int64_t h = avail;
  if (w > cols) {
    w = cols;
    h = std::clamp<int64_t>((int64_t(cols) * cellw * 6 + 4 * cellh) / (8 * int64_t(cellh)), 1, avail);
  }
  f.cols = int(std::max<int64_t>(w, 1));
  f.rows = int(h);
  f.x = (cols - f.cols) / 2;
  f.y = (avail - f.rows) / 2;
  return f;
}

TermView::TermView(VideoCard& card, int fd) : card_(card), fd_(fd) {}

TermView::~TermView() { close(); }

const char* TermView::modename() const {
  switch (pixelmode_) {
    case CHAFA_PIXEL_MODE_SIXELS: return "sixel";
    case CHAFA_PIXEL_MODE_KITTY: return "kitty";
    case CHAFA_PIXEL_MODE_ITERM2: return "iterm2";
    default: return "symbols";
  }
}

bool TermView::pictures() const { return pixelmode_ != CHAFA_PIXEL_MODE_SYMBOLS; }

// Text row 24 is the one the program leaves blank: below 26 rows the status line takes its
// place, and a terminal of 24 rows shows rows 0-23, whose last row holds the program's own
// keys and status, and no status line.
bool TermView::statusbelowtext(int termrows) { return termrows > VideoCard::kTextRows - 1; }
int TermView::textrows(int termrows) {
  return std::min(VideoCard::kTextRows, termrows - (statusbelowtext(termrows) ? 1 : 0));
}

bool TermView::open() {
  if (isopen()) return true;
  if (!isatty(fd_) || console::background(fd_)) return false;
  char name[256];
  if (ttyname_r(fd_, name, sizeof name) == 0)
    out_ = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (out_ < 0) {
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd_);
    out_ = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (out_ < 0 || !isatty(out_)) {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    return false;
  }

  gchar** env = g_get_environ();
  info_ = chafa_term_db_detect(chafa_term_db_get_default(), env);
  g_strfreev(env);
  winsize ws{};
  bool cellsize = ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col && ws.ws_row && ws.ws_xpixel &&
                  ws.ws_ypixel;
  pixelmode_ = pixelmodefor(info_, cellsize);
  canvasmode_ = canvasmodefor(info_);
  // One refresh is small work, and the machine this runs on is often small too.
  chafa_set_n_threads(1);
  // chafa takes a terminal it does not know for xterm; terminfo knows vt100 and dumb.
  const TermCaps caps = environmentcaps();
  if (!caps.colour) canvasmode_ = CHAFA_CANVAS_MODE_FGBG_BGFG;
  if (pixelmode_ == CHAFA_PIXEL_MODE_SYMBOLS)
    cells_ = std::make_unique<TermCells>(info_, canvasmode_, caps.utf8);
  else
    image_ = std::make_unique<TermImage>(info_, pixelmode_);
  text_ = std::make_unique<TermText>(caps);
  textplaced_ = false;

  // Also written by the console's signal and crash handlers.
  console::setscreenreset(screenreset(info_).c_str());
  console::setresizehook([this] { resized(); });

  broken_ = false;
  placed_ = false;
  statusdirty_ = true;
  shown_.clear();
  nextframe_ = 0;
  std::string enter = kEnterAlternate;
  enter += seq(chafa_term_info_emit_disable_cursor, info_);
  enter += seq(chafa_term_info_emit_disable_wrap, info_);
  enter += seq(chafa_term_info_emit_reset_attributes, info_);
  queue(enter);
  watch_ = watch(*this);
  hook_ = addidlehook([this] { idle(); });
  messages_.fd = console::holdstderr();
  if (messages_.fd >= 0) messagewatch_ = watch(messages_);
  return true;
}

void TermView::Messages::onwake(short) {
  console::readstderr([this](const std::string& line) { view_.showmessage(line); });
}

void TermView::writeall(const std::string& bytes, int timeoutms) {
  int64_t end = nowus() + int64_t(timeoutms) * 1000;
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = ::write(out_, bytes.data() + at, bytes.size() - at);
    if (n > 0) {
      at += size_t(n);
      sent_ += uint64_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int64_t left = end - nowus();
    if (n < 0 && errno != EAGAIN) return;
    if (left <= 0) return;
    pollfd p{out_, POLLOUT, 0};
    poll(&p, 1, int(left / 1000) + 1);
  }
}

void TermView::close() {
  if (!isopen()) return;
  console::setresizehook({});
  watch_.reset();
  hook_.reset();
  std::string rest = pending_.substr(done_);
  pending_.clear();
  done_ = 0;
  if (!broken_) {
    writeall(rest, kCloseWaitMs);
    writeall(screenreset(info_), kCloseWaitMs);
  }
  console::setscreenreset(nullptr);
  // The screen is the shell's again: what was said meanwhile goes there now.
  messagewatch_.reset();
  messages_.fd = console::holdstderr();
  console::releasestderr();
  message_.clear();
  ::close(out_);
  out_ = -1;
  cells_.reset();
  image_.reset();
  text_.reset();
  chafa_term_info_unref(info_);
  info_ = nullptr;
}

void TermView::setstatus(const std::string& text) {
  std::string clean = printable(text);
  if (clean == status_) return;
  status_ = clean;
  statusdirty_ = true;
}

void TermView::showmessage(const std::string& text, int64_t forus) {
  // The status line is the program's own: its name need not come again.
  constexpr std::string_view kOwnName = "keyrelay: ";
  std::string_view t = text;
  if (t.starts_with(kOwnName)) t.remove_prefix(kOwnName.size());
  if (t.empty()) return;
  message_ = printable(std::string(t));
  messageuntil_ = nowus() + forus;
  statusdirty_ = true;
}

void TermView::layout(std::string& out) {
  winsize ws{};
  if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    termcols_ = ws.ws_col;
    termrows_ = ws.ws_row;
    if (ws.ws_xpixel && ws.ws_ypixel) {
      cellw_ = ws.ws_xpixel / ws.ws_col;
      cellh_ = ws.ws_ypixel / ws.ws_row;
    }
  } else if (!placed_) {
    termcols_ = 80;
    termrows_ = 24;
  }
  TermFit f = fitpicture(termcols_, termrows_, cellw_, cellh_);
  out += seq(chafa_term_info_emit_reset_attributes, info_);
  out += seq(chafa_term_info_emit_clear, info_);
  fit_ = f;
  textplaced_ = !card_.graphics();
  text_->place(std::min(termcols_, int(VideoCard::kTextCols)), textrows(termrows_));
  if (cells_)
    cells_->place(f.x, f.y, f.cols, f.rows);
  else
    placeimage();
  placed_ = true;
  statusdirty_ = true;
  shown_.clear();
}

void TermView::placeimage() {
  const TermFit& f = fit_;
  if (pixelmode_ == CHAFA_PIXEL_MODE_SIXELS) {
    image_->place(f.x, f.y, f.cols, f.rows, cellw_, cellh_);
  } else {
    int cw = f.cols ? (kScaledWidth + f.cols - 1) / f.cols : 1;
    int ch = f.rows ? (kScaledHeight + f.rows - 1) / f.rows : 1;
    image_->place(f.x, f.y, f.cols, f.rows, cw, ch);
  }
}

void TermView::drawstatus(std::string& out) {
  statusdirty_ = false;
  if (termrows_ < 1 || termcols_ < 2) return;
  // The last column is left alone, so that no terminal wraps or scrolls.
  size_t width = size_t(termcols_ - 1);
  // The port, cut where it must be so that how to stop always shows.
  std::string tail = std::string("   ") + kEscEnds;
  std::string text = !message_.empty() ? message_ : status_.empty() ? "keyrelay" : status_;
  if (text.size() + tail.size() <= width)
    text += tail;
  else if (width > tail.size())
    text = text.substr(0, width - tail.size()) + tail;
  else
    text = std::string(kEscEnds).substr(0, width);
  statusline_ = text;
  if (!card_.graphics() && !statusbelowtext(termrows_)) {
    // The text's last row is shown again once a message over it has gone.
    if (messagerow() < 0) {
      if (overtext_ && text_) text_->forgetrow(termrows_ - 1);
      overtext_ = false;
      return;
    }
    overtext_ = true;
  }
  text.resize(width, ' ');
  out += cursorto(info_, 0, termrows_ - 1);
  out += seq(chafa_term_info_emit_reset_attributes, info_);
  out += seq(chafa_term_info_emit_invert_colors, info_);
  out += text;
  out += seq(chafa_term_info_emit_reset_attributes, info_);
}

bool TermView::changed() {
  if (card_.palversion() != shownpal_ || card_.modeversion() != shownmode_) return true;
  size_t w = size_t(card_.width()), h = size_t(card_.height());
  if (shown_.size() != w * h) return true;
  const uint8_t* f = card_.frame();
  for (size_t y = 0; y < h; y++)
    if (std::memcmp(f + y * size_t(card_.pitch()), shown_.data() + y * w, w) != 0) return true;
  return false;
}

bool TermView::presenttext(bool force, std::string& out) {
  if (force) text_->forget();
  drawn_ = text_->update(card_.text(), VideoCard::kTextCols, out, messagerow());
  return drawn_ > 0;
}

int TermView::messagerow() const {
  // Without a row of its own below the text, a message takes the text's last row over while
  // it shows.
  if (card_.graphics() || statusbelowtext(termrows_) || message_.empty()) return -1;
  return termrows_ - 1;
}

bool TermView::present(bool force) {
  drawn_ = 0;
  if (!isopen() || broken_) return false;
  std::string out;
  // A switch between text and graphics starts from a clear screen.
  if (resized_ || !placed_ || textplaced_ == card_.graphics()) {
    resized_ = false;
    layout(out);
  }
  if (!card_.graphics()) {
    presenttext(force, out);
  } else if (force || changed()) {
    int w = card_.width(), h = card_.height();
    const uint8_t* f = card_.frame();
    shown_.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; y++)
      std::memcpy(shown_.data() + size_t(y) * size_t(w), f + size_t(y) * size_t(card_.pitch()),
                  size_t(w));
    shownpal_ = card_.palversion();
    shownmode_ = card_.modeversion();
    if (cells_) {
      if (force) cells_->forget();
      cells_->update(shown_.data(), w, h, w, card_.dac(), out);
      drawn_ = cells_->drawn();
    } else {
      if (force) placeimage();
      image_->update(shown_.data(), w, h, w, card_.dac(), out);
    }
  }
  // After the picture: a status line on the screen tells that the picture before it is whole.
  if (statusdirty_) drawstatus(out);
  if (out.empty()) return false;
  queue(out);
  return true;
}

void TermView::idle() {
  if (!isopen()) return;
  if (!message_.empty() && nowus() >= messageuntil_) {
    message_.clear();
    statusdirty_ = true;
  }
  if (!drained()) {
    flush();
    return;
  }
  int64_t now = nowus();
  if (now < nextframe_) return;
  bool sent = present();
  // A look that found nothing to send keeps the next one near: after a wake the hooks run
  // before the program has drawn what woke it.
  nextframe_ = now + (sent ? kFrameUs : kLookUs);
  if (sent && image_ && card_.graphics()) nextframe_ = std::max(nextframe_, now + kImageCostFactor * (nowus() - now));
}

int64_t TermView::due() {
  if (!isopen() || broken_) return kNever;
  int64_t at = message_.empty() ? kNever : messageuntil_;
  // Until the terminal has taken what it was sent, its room wakes the machine.
  if (!drained()) return at;
  bool stale = statusdirty_ || resized_ || !placed_ || textplaced_ == card_.graphics();
  if (!stale && card_.graphics()) stale = changed();
  if (!stale && !card_.graphics())
    stale = !text_ || text_->differs(card_.text(), VideoCard::kTextCols, messagerow());
  return stale ? std::min(at, nextframe_) : at;
}

void TermView::queue(const std::string& bytes) {
  if (broken_) return;
  if (drained()) {
    pending_.clear();
    done_ = 0;
  }
  pending_ += bytes;
  flush();
}

void TermView::flush() {
  while (done_ < pending_.size()) {
    ssize_t n = ::write(out_, pending_.data() + done_, pending_.size() - done_);
    if (n > 0) {
      done_ += size_t(n);
      sent_ += uint64_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      // The terminal is gone (a hangup): nothing more can be shown.
      broken_ = true;
      break;
    }
  }
  pending_.clear();
  done_ = 0;
}

}  // namespace platform
