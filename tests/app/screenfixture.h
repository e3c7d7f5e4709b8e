// The echo run's screen for a test: a fresh machine and program, mode 0x13 open with the note
// palette and the built-in font, an empty keyboard, and helpers to read what is drawn.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/layout.h"
#include "app/program.h"
#include "graph/display.h"
#include "graph/font.h"
#include "platform/machine/machine.h"
#include "tests/support/scopedscreen.h"

class ScreenApp : public ::testing::Test {
 protected:
  ScreenApp() {
    screenopen(&theScreen);
    setpalette();
    theScreen.setfont(&builtinfont);
  }

  platform::VideoCard& card() { return machine_->video; }
  static uint8_t px(int x, int y) { return theScreen.getpixel(int16_t(x), int16_t(y)); }

  // The whole frame as palette indices, and as the colours they show.
  static std::vector<uint8_t> frame() {
    std::vector<uint8_t> f(64000);
    for (int y = 0; y < 200; y++) theScreen.getspan(0, int16_t(y), f.data() + 320 * y, 320);
    return f;
  }
  std::vector<uint32_t> colours() {
    std::vector<uint32_t> c;
    const uint8_t* dac = card().dac();
    for (uint8_t i : frame())
      c.push_back(uint32_t(dac[3 * i] << 16 | dac[3 * i + 1] << 8 | dac[3 * i + 2]));
    return c;
  }

  // Where two frames (of indices or colours) differ: "" when they do not, else the first
  // pixel and how many differ.
  template <class T>
  static std::string framediff(const std::vector<T>& a, const std::vector<T>& b) {
    size_t n = 0, first = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
      if (a[i] != b[i] && n++ == 0) first = i;
    if (n == 0 && a.size() == b.size()) return "";
    return std::to_string(n) + " pixels differ, the first at " + std::to_string(first % 320) + "," +
           std::to_string(first / 320) + ": " + std::to_string(a[first]) + " against " +
           std::to_string(b[first]);
  }

  // Where text in the built-in font at (x, y) differs from fg on bg: "" when it is all there,
  // else the first pixel that is not.
  static std::string textat(const char* text, int x, int y, uint8_t fg, uint8_t bg) {
    for (int i = 0; text[i]; i++) {
      const uint8_t* g = builtinfont.glyph(uint8_t(text[i]));
      for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++) {
          uint8_t want = (g[r] & (0x80 >> k)) ? fg : bg;
          int cx = x + 8 * i + k, cy = y + r;
          if (px(cx, cy) != want)
            return "'" + std::string(1, text[i]) + "' at " + std::to_string(cx) + "," +
                   std::to_string(cy) + ": " + std::to_string(px(cx, cy)) + " instead of " +
                   std::to_string(want);
        }
    }
    return "";
  }

 private:
  platform::ScopedMachine machine_;
  ScopedScreen screen_;  // after the machine, so it lets go of the screen first
  ScopedProgram program_;
};
