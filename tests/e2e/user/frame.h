// What a frame of keyrelay's screen shows, read from a screenshot: text in the built-in font,
// the channel labels, note cells in either layout, the heartbeat square.
#pragma once

#include <string>

#include "graph/font.h"
#include "tests/support/readpng.h"

namespace frame {

constexpr int kWhite = 255, kRed = 191, kBlack = 0;

inline int rowy(int channel) { return 9 + 9 * channel; }
inline int at(const Png& p, int x, int y) { return p.pixels[size_t(y) * 320 + x]; }

// n characters of the 8 x 8 font at (x, y), ink in entry fg on entry bg; '?' for a cell that
// is no character drawn so. Trailing blanks are dropped.
inline std::string text(const Png& p, int x, int y, int n, int fg = kWhite, int bg = kBlack) {
  std::string s;
  for (int i = 0; i < n; i++) {
    char found = '?';
    for (int c = 32; c < 127 && found == '?'; c++) {
      const uint8_t* g = builtinfont.glyph(uint8_t(c));
      bool same = true;
      for (int r = 0; r < 8 && same; r++)
        for (int k = 0; k < 8 && same; k++)
          same = at(p, x + 8 * i + k, y + r) == ((g[r] & (0x80 >> k)) ? fg : bg);
      if (same) found = char(c);
    }
    s += found;
  }
  return s.erase(s.find_last_not_of(' ') + 1);
}

// A channel's label, on the background of a selected (red) or other (black) label.
inline std::string label(const Png& p, int channel, bool selected = false) {
  return text(p, 2, rowy(channel), 8, kWhite, selected ? kRed : kBlack);
}

// "" when column x from row y0 to y1 is all entry e, else where it is not.
inline std::string column(const Png& p, int x, int y0, int y1, int e) {
  for (int y = y0; y <= y1; y++)
    if (at(p, x, y) != e)
      return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(at(p, x, y)) +
             " instead of " + std::to_string(e);
  return "";
}

// The bar layout's cell of a note: its top pixel, which a bend leaves in place.
inline int bar(const Png& p, int channel, int note) { return at(p, 67 + 2 * note, rowy(channel)); }

// The piano layout's key of a note: its middle column (a white key) or its left one (black).
inline int key(const Png& p, int channel, int note) {
  static const int keyx[12] = {0, 2, 3, 5, 6, 9, 11, 12, 14, 15, 17, 18};
  static const bool white[12] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
  int x = 67 + 21 * (note / 12) + keyx[note % 12];
  return white[note % 12] ? at(p, x + 1, rowy(channel) + 6) : at(p, x, rowy(channel) + 1);
}

// The palette entries 128-191 (sounding notes) in a channel's row of notes, ascending.
inline std::string sounding(const Png& p, int channel) {
  bool seen[64] = {};
  for (int y = rowy(channel); y < rowy(channel) + 9; y++)
    for (int x = 67; x < 320; x++)
      if (int e = at(p, x, y); e > 128 && e <= 191) seen[e - 128] = true;
  std::string s;
  for (int i = 0; i < 64; i++)
    if (seen[i]) s += (s.empty() ? "" : " ") + std::to_string(128 + i);
  return s;
}

// The heartbeat square (5 x 5 at 3, 192): its entry when it is all one, else -1.
inline int heartbeat(const Png& p) {
  int e = at(p, 3, 192);
  for (int y = 192; y < 197; y++)
    for (int x = 3; x < 8; x++)
      if (at(p, x, y) != e) return -1;
  return e;
}

}  // namespace frame
