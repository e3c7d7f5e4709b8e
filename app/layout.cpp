#include "app/layout.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/channelname.h"
#include "app/program.h"
#include "graph/display.h"
#include "platform/machine/clock.h"

namespace {

constexpr int16_t kNoteLeft = 67;  // the first note column, right of the labels
constexpr int16_t kLabelX = 2;
constexpr int16_t kOctave = 21;  // pixels of one piano octave
constexpr uint8_t kBlack = 0, kWhite = 255, kRed = 191;

// The twelve keys of a piano octave, C to B: where each starts, and for a white key whether
// its outer columns reach the top. A column beside a black key leaves its upper half to it.
struct PianoKey {
  int16_t x;
  bool white, lefttall, righttall;
};
constexpr PianoKey octave[12] = {
    {0, true, true, false},    {2, false, false, false},  {3, true, false, false},    // C C# D
    {5, false, false, false},  {6, true, false, true},    {9, true, true, false},     // D# E F
    {11, false, false, false}, {12, true, false, false},  {14, false, false, false},  // F# G G#
    {15, true, false, false},  {17, false, false, false}, {18, true, false, true},    // A A# B
};

uint8_t notecolour(int16_t velocity) { return uint8_t(128 + velocity / 2); }

void drawbar(int16_t x, int16_t y, uint8_t colour, int16_t bend) {
  if (bend == 0) {
    theScreen.vline(x, y, int16_t(y + 8), colour);
    return;
  }
  // Top and bottom stay put, the middle row moves furthest.
  for (int16_t i = 0; i < 4; i++) {
    int16_t d = int16_t(i * bend / 8192);
    plot(int16_t(x + d), int16_t(y + i), colour);
    plot(int16_t(x + d), int16_t(y + 8 - i), colour);
  }
  plot(int16_t(x + 4 * bend / 8192), int16_t(y + 4), colour);
}

void drawkey(int16_t note, int16_t y, int16_t velocity) {
  const PianoKey& k = octave[note % 12];
  int16_t x = int16_t(kNoteLeft + kOctave * (note / 12) + k.x);
  if (!k.white) {
    uint8_t c = velocity ? notecolour(velocity) : kBlack;
    theScreen.vline(x, y, int16_t(y + 3), c);
    theScreen.vline(int16_t(x + 1), y, int16_t(y + 3), c);
    return;
  }
  // Two entries darker on the left edge: light grey on an idle key.
  uint8_t c = velocity ? notecolour(velocity) : kWhite;
  theScreen.vline(x, int16_t(k.lefttall ? y : y + 4), int16_t(y + 7), uint8_t(c - 2));
  theScreen.vline(int16_t(x + 1), y, int16_t(y + 7), c);
  theScreen.vline(int16_t(x + 2), int16_t(k.righttall ? y : y + 4), int16_t(y + 7), c);
}

}  // namespace

void setpalette() {
  for (int i = 0; i < 64; i++) {
    uint8_t v = uint8_t(4 * i);
    theScreen.setpalentry(uint8_t(128 + i), v, 0, 0);
    theScreen.setpalentry(uint8_t(192 + i), v, v, v);
  }
  theScreen.setpalentry(kWhite, 255, 255, 255);  // over the grey ramp's last entry
}

int16_t rowy(int16_t channel) { return int16_t(9 + 9 * channel); }
int16_t notex(int16_t note) { return int16_t(kNoteLeft + 2 * note); }

void plot(int16_t x, int16_t y, uint8_t colour) { theScreen.hline(x, x, y, colour); }

namespace {

class GraphicsScreen : public Screen {
 public:
  void show() const override {
    screenopen(&theScreen);
    setpalette();
    layout(kr().keylayout);
    for (int16_t c = 0; c < 16; c++) label(c);
  }
  bool text() const override { return false; }

  void note(int16_t channel, int16_t note, int16_t velocity, int16_t bend) const override {
    if (kr().keylayout == 0)
      drawbar(notex(note), rowy(channel), notecolour(velocity), bend);
    else
      drawkey(note, rowy(channel), velocity);
  }

  void erase(int16_t channel, int16_t note, int16_t bend) const override {
    if (kr().keylayout == 0) return this->note(channel, note, 0, bend);
    // The bar columns: all 128 of a row blank the strip to the screen's right edge.
    int16_t x = notex(note), y = rowy(channel);
    for (int16_t i = 0; i < 3; i++) theScreen.vline(int16_t(x + i), y, int16_t(y + 8), kBlack);
  }

  void layout(int16_t layout) const override {
    Program& p = kr();
    for (int16_t c = 0; c < 16; c++) {
      if (p.keylayout != 0) {
        // What erasing the row's 128 keys comes to, the strip to the right edge, in 9 runs
        // instead of 3456.
        int16_t right = int16_t(std::min<int>(theScreen.g_w, notex(127) + 3));
        theScreen.fillbox(kNoteLeft, rowy(c), int16_t(right - kNoteLeft), 9, kBlack);
        continue;
      }
      for (int16_t n = 0; n < 128; n++) erase(c, n, p.notebend[c][n]);
    }
    p.keylayout = layout;
    for (int16_t c = 0; c < 16; c++)
      for (int16_t n = 0; n < 128; n++) note(c, n, p.notevel[c][n], p.notebend[c][n]);
  }

  void label(int16_t channel) const override {
    const char* name = channelname(channel);
    uint8_t bg = channel == kr().curchannel ? kRed : kBlack;
    int16_t y = rowy(channel);
    theScreen.drawstring("        ", kLabelX, y, kWhite, bg);  // the old name may be longer
    if (name) theScreen.drawstring(name, kLabelX, y, kWhite, bg);
  }

  void heartbeat() const override {
    uint32_t t = biosticks() % 18;
    int16_t y = int16_t(theScreen.g_h - 8);
    if (t == 0) theScreen.fillbox(3, y, 5, 5, kWhite);
    if (t == 3) theScreen.fillbox(3, y, 5, 5, kBlack);
  }

  void page(const std::vector<std::string>& lines, int selected) const override {
    theScreen.fillall(kBlack);
    for (int row = 0; row < int(lines.size()) && row < pagerows(); row++) {
      // A row of 8-pixel characters across the screen.
      std::string text = lines[size_t(row)].substr(0, size_t(theScreen.g_w / 8));
      if (row == selected) {
        text.resize(size_t(theScreen.g_w / 8), ' ');
        theScreen.drawstring(text.c_str(), 0, int16_t(row * 8), kWhite, kRed);
      } else {
        theScreen.drawstring(text.c_str(), 0, int16_t(row * 8), kWhite, kBlack);
      }
    }
  }
  int pagerows() const override { return theScreen.g_h / 8; }

  void progress(int16_t percent) const override {
    char text[24];
    std::snprintf(text, sizeof text, "init...%d%%", percent);
    theScreen.drawstring(text, 100, 100, kWhite, kBlack);
  }
};

}  // namespace

const Screen& graphicsscreen() {
  static const GraphicsScreen s;
  return s;
}
