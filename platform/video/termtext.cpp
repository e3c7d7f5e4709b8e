/*
 * Draws a text screen of character and attribute byte pairs on a terminal through escape
 * sequences, sending runs of cells that differ from what was sent before. shown_ holds the pair
 * last sent for a cell: update() compares with it and records what it writes, while differs()
 * makes the same comparison without writing. place() has to size shown_ first, and the forget
 * calls drop the record so that cells are sent again after something else has altered the screen.
 */
#include "platform/video/termtext.h"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

// Unchanged cells between two changed ones that are sent again rather than skipped with a
// cursor move, which costs about as much.
constexpr int kGap = 4;

// Code page 437 from 0x80, and its pictures for the control codes 0x01-0x1F and 0x7F.
constexpr uint16_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr uint16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020};

// The same in ASCII: 0x00-0x1F, then 0x80-0xFF. Lines and blocks become + - | = # and the
// shades . : #; letters lose their accents; what has no likeness is a '?'.
constexpr char kLowAscii[] = " @@****o*oo**??*><|!P$=|^v><L-^v";
constexpr char kHighAscii[] =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--?" "?!<>"
    ".:#|++++++|+++++++++-++++++++=+++++++++++++#####"
    "aBGpSsutFOOd8fen=+><()/~o..vn2# ";
// The sizes count the terminating zero, 32 + 1 and 128 + 1, so a character lost from a table stops
// the build.
static_assert(sizeof kLowAscii == 33 && sizeof kHighAscii == 129);

// The VGA's colour order (blue is bit 0, red bit 2) in the terminal's (red is bit 0).
constexpr uint8_t kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// With colour, attr 0x1F splits into fg 15 and bg 1, giving 90 + kAnsi[7] = 97 and 40 + kAnsi[1] =
// 44. Bit 7 selects a bright background, not blinking.
void pen(std::string& out, uint8_t attr, bool colour) {
  uint8_t fg = attr & 0x0F, bg = attr >> 4;
  if (!colour) {
    // The leading 0 resets first, since bold or reverse from the previous cell would otherwise
    // stay on.
    out += "\x1b[0";
    if (fg & 8) out += ";1";
    if (bg & 7) out += ";7";
    out += 'm';
    return;
  }
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dm", (fg & 8 ? 90 : 30) + kAnsi[fg & 7],
                        (bg & 8 ? 100 : 40) + kAnsi[bg & 7]);
  out.append(buf, size_t(n));
}

}  // namespace

uint32_t cp437(uint8_t c) {
  if (c < 0x20) return kLow[c];
  if (c == 0x7F) return 0x2302;
  if (c >= 0x80) return kHigh[c - 0x80];
  return c;
}

// Control codes and 0x7F are replaced too, so no byte of the text can act as a terminal command.
char cp437ascii(uint8_t c) {
  if (c < 0x20) return kLowAscii[c];
  if (c == 0x7F) return '^';
  if (c >= 0x80) return kHighAscii[c - 0x80];
  return char(c);
}

// Covers code points up to 0xFFFF, enough for both tables: 0x2588 takes the last branch and
// becomes E2 96 88.
void appendutf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

void TermText::place(int cols, int rows) {
  cols_ = std::max(cols, 0);
  rows_ = std::max(rows, 0);
  shown_.assign(size_t(cols_) * size_t(rows_), kUnknown);
}

void TermText::forget() { std::fill(shown_.begin(), shown_.end(), kUnknown); }

void TermText::forgetrow(int row) {
  if (row < 0 || row >= rows_) return;
  std::fill_n(shown_.begin() + ptrdiff_t(row) * cols_, cols_, kUnknown);
}

size_t TermText::update(const uint8_t* text, int textcols, std::string& out, int skip) {
  size_t sent = 0;
  int cols = std::min(cols_, textcols);
  int pen_ = -1;  // whatever was written in between may have set other colours
  for (int r = 0; r < rows_; r++) {
    // The row's record stays as it was, so if something else is drawn there, forgetrow() is needed
    // before the row is sent again; otherwise cells matching the old record are left out.
    if (r == skip) continue;
    const uint8_t* src = text + size_t(r) * size_t(textcols) * 2;
    uint32_t* has = shown_.data() + size_t(r) * size_t(cols_);
    auto want = [&](int c) { return uint32_t(src[2 * c] | src[2 * c + 1] << 8); };
    for (int c = 0; c < cols;) {
      if (want(c) == has[c]) {
        c++;
        continue;
      }
      int end = c + 1;
      // k - end counts the unchanged cells since the last change. With changes at columns 2 and 7,
      // end is 3 and 7 - 3 = 4, so one run covers both; a change at 8 instead starts a new run.
      for (int k = end; k < cols && k - end <= kGap; k++)
        if (want(k) != has[k]) end = k + 1;
      char buf[24];
      out.append(buf, size_t(std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", r + 1, c + 1)));
      for (int i = c; i < end; i++) {
        uint8_t attr = src[2 * i + 1];
        if (attr != pen_) pen(out, attr, caps_.colour), pen_ = attr;
        if (caps_.utf8)
          appendutf8(out, cp437(src[2 * i]));
        else
          out += cp437ascii(src[2 * i]);
        has[i] = want(i);
        sent++;
      }
      c = end;
    }
  }
  if (sent) out += "\x1b[0m";
  return sent;
}

// Keeps the same width limit, skipped row and packing as update(), or it would report changes that
// update() does not send.
bool TermText::differs(const uint8_t* text, int textcols, int skip) const {
  int cols = std::min(cols_, textcols);
  for (int r = 0; r < rows_; r++) {
    if (r == skip) continue;
    const uint8_t* src = text + size_t(r) * size_t(textcols) * 2;
    const uint32_t* has = shown_.data() + size_t(r) * size_t(cols_);
    for (int c = 0; c < cols; c++)
      if (uint32_t(src[2 * c] | src[2 * c + 1] << 8) != has[c]) return true;
  }
  return false;
}

}  // namespace platform
