/*
 * Draws the monitor in text mode by writing character and attribute bytes into the screen's
 * memory. show sets the mode, loads the font and paints each part from the state in kr();
 * afterwards the smaller drawing functions redraw just what changed. They end in put, which checks
 * the bounds and leaves equal cells alone, so drawing a part again costs little. Besides the
 * program's state there is just shownpeers, by which idle tells that the key row names outdated
 * peers.
 */
#include "app/textscreen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/channelname.h"
#include "app/program.h"
#include "graph/display.h"
#include "graph/font.h"
#include "platform/machine/vga.h"
#include "platform/startup.h"
#include "ports/portname.h"

using namespace textscreen;

namespace {

// The peers' count (portpeersversion) when the key row last named them.
unsigned shownpeers = 0;

constexpr uint16_t kTextMemory = 0xB800;
constexpr uint16_t kSetMode3 = 0x0003, kSetCursor = 0x0200, kLoadFont = 0x1110;
constexpr int kFontHeight = 16;

// Attributes: foreground in the low nibble, background in the high one.
namespace Attr {
// Selected, for example, is 0x4F: bright white (15) on red (4).
constexpr uint8_t Plain = 0x07, Bright = 0x0F, Selected = 0x4F, Key = 0x70;
}
// Code page 437.
constexpr uint8_t kLeftHalf = 0xDD;
constexpr uint8_t kUpDown[2] = {0x18, 0x19}, kLeftRight[2] = {0x1B, 0x1A};
// The 16 colours: idle keys as on a keyboard, sounding ones from dark red to yellow.
constexpr uint8_t kWhiteKey = 7, kBlackKey = 0, kSoft = 4, kMedium = 12, kLoud = 14;
// Exclusive upper bounds: velocity 42 is still soft, 43 to 85 are medium, 86 and above loud.
constexpr int16_t kSoftBelow = 43, kMediumBelow = 86;
constexpr bool kBlackKeys[12] = {false, true, false, true, false, false,
                                 true,  false, true, false, true, false};

// A cell is two bytes, the character and then its attribute. Positions off the screen are dropped,
// so callers may let text run past the right edge.
void put(int16_t col, int16_t row, uint8_t ch, uint8_t attr) {
  uint8_t* mem = segment(kTextMemory);
  if (!mem || col < 0 || col >= Cols || row < 0 || row >= Rows) return;
  uint8_t* cell = mem + 2 * (row * Cols + col);
  if (cell[0] != ch) cell[0] = ch;
  if (cell[1] != attr) cell[1] = attr;
}

// text at col, padded with blanks to width.
void puttext(int16_t col, int16_t row, const char* text, int16_t width, uint8_t attr) {
  // A null text gives blanks alone. The padding wipes what a longer text left in the field, so
  // width must be the whole field's.
  int16_t i = 0;
  for (; text && text[i] && i < width; i++) put(int16_t(col + i), row, uint8_t(text[i]), attr);
  for (; i < width; i++) put(int16_t(col + i), row, ' ', attr);
}

uint8_t notecolour(int16_t note, int16_t velocity) {
  // A silent note takes the colour of its key; note % 12 counts from C, so 61 (C sharp) gives
  // black.
  if (velocity <= 0) return kBlackKeys[note % 12] ? kBlackKey : kWhiteKey;
  if (velocity < kSoftBelow) return kSoft;
  return velocity < kMediumBelow ? kMedium : kLoud;
}

void ruler() {
  puttext(0, RulerRow, "ch voice", NoteCol, Attr::Plain);
  char mark[8];
  for (int16_t cell = 0; cell < 64; cell++) put(int16_t(NoteCol + cell), RulerRow, ' ', Attr::Plain);
  // Note 60 is C4: an octave is 12 notes, 6 cells.
  for (int16_t octave = 0; octave <= 10; octave++) {
    // Octave 5 gives C4 at NoteCol + 30, the cell where textnote puts note 60 (60 / 2).
    std::snprintf(mark, sizeof mark, "C%d", octave - 1);
    for (int16_t i = 0; mark[i]; i++)
      put(int16_t(NoteCol + 6 * octave + i), RulerRow, uint8_t(mark[i]), Attr::Plain);
  }
  puttext(BendCol, RulerRow, " bend", Cols - BendCol, Attr::Plain);
}

void logrows() {
  for (int16_t i = 0; i < Program::kLogLines; i++) {
    Program::LogEntry& e = kr().messagelog[i];
    // The wording is made when an entry is first drawn and kept in it; whoever puts a new message
    // into the entry must clear worded, or the old line stays.
    if (!e.worded) describemessage(e.status, e.data, e.length, e.line, sizeof e.line);
    e.worded = true;
    puttext(0, int16_t(FirstLogRow + i), e.line, Cols, Attr::Plain);
  }
}

// The built-in 8 x 8 font with every row doubled: the 8 x 16 cells of text mode, in the
// screen's 4:3 at 640 x 400.
void loadfont() {
  uint8_t table[256 * kFontHeight];
  for (int c = 0; c < 256; c++) {
    const uint8_t* g = builtinfont.glyph(uint8_t(c));
    // With a font 8 rows high, y 0 and 1 both take row 0, and 14 and 15 take row 7.
    for (int y = 0; y < kFontHeight; y++) table[c * kFontHeight + y] = g[y * builtinfont.h / kFontHeight];
  }
  Regs r;
  r.ax = kLoadFont;
  // The video BIOS wants the bytes per character in BH and the font block, here 0, in BL; CX is
  // the number of characters and DX the first one.
  r.bx = kFontHeight << 8;
  r.cx = 256;
  r.dx = 0;
  r.es = table;
  int10(r);
}

void drawall() {
  ruler();
  for (int16_t c = 0; c < 16; c++) {
    textlabel(c);
    // Steps by two because textnote draws both notes of a cell, taking the odd one's velocity from
    // notevel.
    for (int16_t n = 0; n < 128; n += 2) textnote(c, n, kr().notevel[c][n]);
    textbend(c);
  }
  logrows();
  textkeys();
  // The cursor out of the way, on the row the display keeps.
  Regs r;
  r.ax = kSetCursor;
  r.dx = uint16_t((Rows - 1) << 8);
  int10(r);
}

struct Controller {
  uint8_t number;
  const char* name;
};
constexpr Controller kControllers[] = {
    {0, "bank select"},   {1, "modulation"},     {2, "breath"},         {4, "foot"},
    {5, "portamento time"}, {6, "data entry"},   {7, "volume"},         {8, "balance"},
    {10, "pan"},          {11, "expression"},    {32, "bank select LSB"}, {38, "data entry LSB"},
    {64, "sustain"},      {65, "portamento"},    {66, "sostenuto"},     {67, "soft pedal"},
    {71, "resonance"},    {72, "release"},       {73, "attack"},        {74, "cutoff"},
    {91, "reverb"},       {93, "chorus"},        {94, "variation"},     {98, "NRPN LSB"},
    {99, "NRPN MSB"},     {100, "RPN LSB"},      {101, "RPN MSB"},      {120, "all sound off"},
    {121, "reset controllers"}, {123, "all notes off"}, {126, "mono"},  {127, "poly"},
};

// Null for a controller without a name here; the log then shows its number alone.
const char* controllername(uint8_t number) {
  for (const Controller& c : kControllers)
    if (c.number == number) return c.name;
  return nullptr;
}

}  // namespace

void textnote(int16_t channel, int16_t note, int16_t velocity) {
  if (channel < 0 || channel > 15 || note < 0 || note > 127) return;
  const Program& p = kr();
  // Two notes share a cell: the even one is the left half, in the foreground colour, the odd one
  // the right half, in the background. The neighbour's velocity comes from notevel, while the
  // note's own is the argument, so it need not be stored yet. Note 61 at velocity 100 beside a
  // silent 60 gives 0xE7: yellow (14) on the right, the white key (7) on the left.
  int16_t left = int16_t(note & ~1), right = int16_t(left + 1);
  int16_t lv = note == left ? velocity : p.notevel[channel][left];
  int16_t rv = note == right ? velocity : p.notevel[channel][right];
  uint8_t attr = uint8_t(notecolour(right, rv) << 4 | notecolour(left, lv));
  put(int16_t(NoteCol + left / 2), int16_t(FirstChannelRow + channel), kLeftHalf, attr);
}

void textlabel(int16_t channel) {
  if (channel < 0 || channel > 15) return;
  // Just this channel's row is drawn, so when the selection moves, both the old and the new
  // channel need a call.
  bool selected = channel == kr().curchannel;
  int16_t row = int16_t(FirstChannelRow + channel);
  char number[4];
  std::snprintf(number, sizeof number, "%2d", channel + 1);
  puttext(NumberCol, row, number, NameCol - NumberCol, selected ? Attr::Selected : Attr::Plain);
  puttext(NameCol, row, channelname(channel), NoteCol - NameCol,
          selected ? Attr::Selected : Attr::Bright);
}

void textbend(int16_t channel) {
  if (channel < 0 || channel > 15) return;
  char text[8];
  int16_t bend = kr().pitchbend[channel];
  // Zero has its own format because %+5d would show it as +0; both are five wide, enough for
  // -8192.
  if (bend)
    std::snprintf(text, sizeof text, "%+5d", bend);
  else
    std::snprintf(text, sizeof text, "%5d", 0);
  puttext(BendCol, int16_t(FirstChannelRow + channel), text, Cols - BendCol,
          bend ? Attr::Bright : Attr::Plain);
}

void textkeys() {
  const Program& p = kr();
  struct KeyWord {
    const char* key;
    const char* word;
  };
  static const char updown[3] = {char(kUpDown[0]), char(kUpDown[1]), 0};
  static const char leftright[3] = {char(kLeftRight[0]), char(kLeftRight[1]), 0};
  // K is left out: the layout it switches is the picture's.
  const KeyWord keys[] = {{"Esc", "end"},       {"T", "picture"}, {updown, "ch"},
                          {leftright, "bank"},  {"C", "ports"},   {"R", "setup"},
                          {"P", "panic"}};
  int16_t col = 0;
  for (const KeyWord& k : keys) {
    int16_t n = int16_t(std::strlen(k.key)), w = int16_t(std::strlen(k.word));
    puttext(col, KeyRow, k.key, n, Attr::Key);
    puttext(int16_t(col + n), KeyRow, "", 1, Attr::Plain);
    puttext(int16_t(col + n + 1), KeyRow, k.word, int16_t(w + 1), Attr::Plain);
    // The key, a blank, the word and a blank: "Esc end" takes columns 0 to 7 and the next key
    // starts at 8.
    col = int16_t(col + n + w + 2);
  }
  // Right-aligned after the keys: the port, cut where the row is short, then the standard in
  // force and the selected channel, which always show.
  static const char* const standards[] = {"GM", "GS", "XG"};
  char tail[24], channel[8] = "-";
  if (p.curchannel >= 0) std::snprintf(channel, sizeof channel, "%d", p.curchannel + 1);
  std::snprintf(tail, sizeof tail, " %s ch %s",
                p.midispec >= GM && p.midispec <= XG ? standards[p.midispec] : "?", channel);
  // Where MIDI comes from and goes to, as the status line says it; the card's name until the
  // link has said.
  PortName port = p.thePort ? portname(*p.thePort) : PortName{"no MIDI port", 0};
  // Noted before the names are fetched: if the peers change in between, the number is already old
  // and idle draws the row again.
  shownpeers = portpeersversion();
  std::string peers = portpeers();
  // Points into port or peers, so both must live until the row is drawn.
  const char* where = peers.empty() ? port.text : peers.c_str();
  int16_t tl = int16_t(std::strlen(tail));
  // The max keeps a row without room from turning into a huge size_t; the port's name is then cut
  // to nothing.
  int16_t pl = int16_t(std::min<size_t>(std::strlen(where), size_t(std::max(0, Cols - col - tl))));
  int16_t start = int16_t(Cols - tl - pl);
  puttext(col, KeyRow, "", int16_t(start - col), Attr::Plain);
  puttext(start, KeyRow, where, pl, Attr::Bright);
  puttext(int16_t(start + pl), KeyRow, tail, tl, Attr::Bright);
}

size_t describemessage(int16_t st, const uint8_t* data, uint16_t length, char* out, size_t size) {
  if (!out || size == 0 || !describes(st)) return 0;
  // A byte the message lacks reads as -1 and is shown so, instead of being read past the end of
  // data.
  auto at = [&](uint16_t i) { return i < length ? int(data[i]) : -1; };
  char ch[8];
  std::snprintf(ch, sizeof ch, "ch %-2d ", (st & 0x0F) + 1);
  int n = 0;
  // Channel messages lose their channel nibble here, 0x93 becoming 0x90; system messages are
  // matched whole.
  switch (st < 0xF0 ? st & 0xF0 : st) {
    case 0x80:
    case 0x90:
      n = std::snprintf(out, size, "%s%s %d velocity %d", ch, (st & 0xF0) == 0x90 ? "note on" : "note off",
                        at(0), at(1));
      break;
    case 0xA0:
      n = std::snprintf(out, size, "%skey pressure %d = %d", ch, at(0), at(1));
      break;
    case 0xB0: {
      const char* name = at(0) >= 0 ? controllername(uint8_t(at(0))) : nullptr;
      if (name)
        n = std::snprintf(out, size, "%scontrol %d (%s) = %d", ch, at(0), name, at(1));
      else
        n = std::snprintf(out, size, "%scontrol %d = %d", ch, at(0), at(1));
      break;
    }
    case 0xC0:
      n = std::snprintf(out, size, "%sprogram %d", ch, at(0));
      break;
    case 0xD0:
      n = std::snprintf(out, size, "%spressure %d", ch, at(0));
      break;
    case 0xE0:
      if (length >= 2)
        n = std::snprintf(out, size, "%spitch bend %+d", ch, data[0] + 128 * data[1] - 8192);
      else
        n = std::snprintf(out, size, "%spitch bend ?", ch);
      break;
    case 0xF0:
      n = std::snprintf(out, size, "sysex %u bytes", unsigned(length));
      break;
    case 0xF1:
      n = std::snprintf(out, size, "time code %d", at(0));
      break;
    case 0xF2:
      n = std::snprintf(out, size, "song position %d", length >= 2 ? data[0] + 128 * data[1] : -1);
      break;
    case 0xF3:
      n = std::snprintf(out, size, "song select %d", at(0));
      break;
    case 0xF6:
      n = std::snprintf(out, size, "tune request");
      break;
    default:
      n = std::snprintf(out, size, "system %02X", unsigned(st));
      break;
  }
  // snprintf returns the length the whole text would have had, so a cut line is counted as the
  // size - 1 characters that out really holds.
  return n > 0 ? std::min(size_t(n), size - 1) : 0;
}

namespace {

class TextModeScreen : public Screen {
 public:
  void show() const override {
    Regs r;
    r.ax = kSetMode3;
    int10(r);
    // After the mode set, which brings back the BIOS's own font and clears the screen.
    loadfont();
    drawall();
  }
  bool text() const override { return true; }
  void note(int16_t channel, int16_t note, int16_t velocity, int16_t) const override {
    textnote(channel, note, velocity);
  }
  // Velocity 0 paints the idle key colour; the bend is ignored, as a note's cell never moves here.
  void erase(int16_t channel, int16_t note, int16_t) const override { textnote(channel, note, 0); }
  // Kept for the graphics screen; the text screen has one layout.
  void layout(int16_t layout) const override { kr().keylayout = layout; }
  void label(int16_t channel) const override {
    textlabel(channel);
    textkeys();  // it names the selected channel
  }
  void bend(int16_t channel) const override { textbend(channel); }
  void log() const override { logrows(); }
  void page(const std::vector<std::string>& lines, int selected) const override {
    // Rows beyond the lines are blanked, so nothing of the monitor shows through. The bound must
    // agree with pagerows, and a selected of -1 matches no row.
    for (int16_t row = 0; row < KeyRow + 1; row++) {
      const char* text = row < int(lines.size()) ? lines[size_t(row)].c_str() : "";
      puttext(0, row, text, Cols, row == selected ? Attr::Key : Attr::Plain);
    }
  }
  int pagerows() const override { return KeyRow + 1; }
  void idle() const override {
    // Compared first so that waiting does not fetch the names and redraw the row each time.
    if (portpeersversion() != shownpeers) textkeys();
  }
};

}  // namespace

const Screen& textmodescreen() {
  // One shared instance, made at the first call; callers hold a reference and never delete it.
  static const TextModeScreen s;
  return s;
}
