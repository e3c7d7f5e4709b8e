// The text screen, read back from the text memory at segment 0xB800: the rows and columns of
// its layout, note cells by velocity, the selection, bends, the message log and the switch
// between the graphics and the text screen.
#include "app/channelname.h"
#include "app/draw.h"
#include "app/textscreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/echo.h"
#include "app/keyboard.h"
#include "app/program.h"
#include "app/voicecmd.h"
#include "tests/app/screenfixture.h"

namespace {

class TextScreen : public ScreenApp {
 protected:
  TextScreen() { showscreen(true); }

  static const uint8_t* cells() { return segment(0xB800); }
  static std::string row(int r) {
    std::string s;
    for (int c = 0; c < 80; c++) s += char(cells()[2 * (80 * r + c)]);
    return s;
  }
  static uint8_t attr(int c, int r) { return cells()[2 * (80 * r + c) + 1]; }
  static std::vector<uint8_t> snapshot() { return {cells(), cells() + 4000}; }
  // The cells where two snapshots differ, as "col,row".
  static std::vector<std::string> differ(const std::vector<uint8_t>& a,
                                         const std::vector<uint8_t>& b) {
    std::vector<std::string> at;
    for (size_t i = 0; i < a.size(); i += 2)
      if (a[i] != b[i] || a[i + 1] != b[i + 1])
        at.push_back(std::to_string(i / 2 % 80) + "," + std::to_string(i / 2 / 80));
    return at;
  }
  static void message(std::vector<uint8_t> bytes) {
    EchoMonitor m;
    m.onmessage(bytes[0], bytes.data() + 1, uint16_t(bytes.size() - 1));
  }
  static std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

TEST_F(TextScreen, RulerChannelsAndKeyRowInMode3) {
  EXPECT_FALSE(card().graphics());
  EXPECT_EQ(row(0).substr(0, 8), "ch voice");
  // The octaves' C marks, 6 cells (12 notes) apart from the first note column.
  EXPECT_EQ(row(0).substr(11, 3), "C-1");
  EXPECT_EQ(row(0).substr(11 + 6 * 5, 2), "C4");
  EXPECT_EQ(row(0).substr(11 + 6 * 10, 2), "C9");
  EXPECT_EQ(trimmed(row(0).substr(75)), " bend");
  for (int c = 0; c < 16; c++) {
    std::string r = row(1 + c);
    char number[4];
    std::snprintf(number, sizeof number, "%2d ", c + 1);
    EXPECT_EQ(r.substr(0, 3), number);
    EXPECT_EQ(trimmed(r.substr(3, 8)), channelname(int16_t(c))) << c;
    for (int k = 0; k < 64; k++) EXPECT_EQ(uint8_t(r[11 + k]), 0xDD) << c << " cell " << k;
    EXPECT_EQ(r.substr(75), "    0");
  }
  // Idle cells as a keyboard: C white | C# black, E white | F white, A# black | B white.
  EXPECT_EQ(attr(11, 1), 0x07);
  EXPECT_EQ(attr(13, 1), 0x77);
  EXPECT_EQ(attr(16, 1), 0x70);
  std::string keys = row(23);
  for (const char* k : {"Esc end", "T picture", "C ports", "R setup", "P panic"})
    EXPECT_NE(keys.find(k), std::string::npos) << k;
  EXPECT_EQ(keys.substr(keys.size() - 20), "no MIDI port GM ch -");
  EXPECT_EQ(trimmed(row(24)), "");
  EXPECT_EQ(card().cursorrow(), 24);
}

// A note changes only its own cell, in a shade by velocity on its half; its note off brings
// the screen back byte for byte.
TEST_F(TextScreen, NoteCellsByVelocity) {
  const struct {
    int16_t note, velocity;
    uint8_t attr;  // of cell note / 2
  } cases[] = {
      {60, 1, 0x04},   {60, 42, 0x04},  {60, 43, 0x0C},  {60, 85, 0x0C}, {60, 86, 0x0E},
      {60, 127, 0x0E}, {61, 100, 0xE7}, {127, 10, 0x40}, {0, 64, 0x0C},  {1, 64, 0xC7},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> before = snapshot();
    setnote(4, c.note, c.velocity, 0);
    int col = 11 + c.note / 2;
    EXPECT_EQ(differ(before, snapshot()), std::vector<std::string>{std::to_string(col) + ",5"})
        << c.note << " at " << c.velocity;
    EXPECT_EQ(attr(col, 5), c.attr) << c.note << " at " << c.velocity;
    setnote(4, c.note, 0, 0);
    EXPECT_EQ(differ(before, snapshot()), std::vector<std::string>{}) << c.note;
  }
  // Both notes of a cell.
  setnote(0, 62, 127, 0);
  setnote(0, 63, 20, 0);
  EXPECT_EQ(attr(11 + 31, 1), 0x4E);
}

TEST_F(TextScreen, SelectionMovesItsHighlightAndTheStatus) {
  keycommand(echokeys(), Key::Down);
  EXPECT_EQ(attr(0, 1), 0x4F);
  EXPECT_EQ(attr(5, 1), 0x4F);
  EXPECT_EQ(trimmed(row(23)).substr(trimmed(row(23)).size() - 4), "ch 1");
  keycommand(echokeys(), Key::Down);
  EXPECT_EQ(attr(5, 1), 0x0F);
  EXPECT_EQ(attr(5, 2), 0x4F);
  EXPECT_EQ(trimmed(row(23)).substr(trimmed(row(23)).size() - 4), "ch 2");
}

TEST_F(TextScreen, ProgramChangeBendAndTheLog) {
  kr().chanenable[2] = true;
  kr().chanenable[0] = true;
  message({0xC2, 19});
  EXPECT_EQ(trimmed(row(3).substr(3, 8)), channelname(2));
  message({0xE0, 0x00, 0x60});
  EXPECT_EQ(row(1).substr(75), "+4096");
  message({0xE0, 0x00, 0x20});
  EXPECT_EQ(row(1).substr(75), "-4096");
  message({0xF8});  // real time: not in the log
  message({0xB2, 7, 100});
  EXPECT_EQ(trimmed(row(19)), "ch 3  program 19");
  EXPECT_EQ(trimmed(row(20)), "ch 1  pitch bend +4096");
  EXPECT_EQ(trimmed(row(21)), "ch 1  pitch bend -4096");
  EXPECT_EQ(trimmed(row(22)), "ch 3  control 7 (volume) = 100");
  // Newest last: older lines move up and out.
  for (int i = 0; i < 5; i++) message({0xB0, 10, uint8_t(i)});
  EXPECT_EQ(trimmed(row(17)), "ch 3  control 7 (volume) = 100");
  EXPECT_EQ(trimmed(row(22)), "ch 1  control 10 (pan) = 4");
  // A disabled channel's messages are neither shown nor logged.
  kr().chanenable[5] = false;
  message({0xC5, 3});
  EXPECT_EQ(trimmed(row(22)), "ch 1  control 10 (pan) = 4");
}

TEST(TextScreenWords, MessagesAsATextMonitorNamesThem) {
  const struct {
    std::vector<uint8_t> bytes;
    const char* words;  // "" for none
  } cases[] = {
      {{0xB2, 7, 100}, "ch 3  control 7 (volume) = 100"},
      {{0xC0, 19}, "ch 1  program 19"},
      {{0x99, 36, 100}, "ch 10 note on 36 velocity 100"},
      {{0x8F, 60, 64}, "ch 16 note off 60 velocity 64"},
      {{0xB0, 3, 5}, "ch 1  control 3 = 5"},
      {{0xA1, 60, 9}, "ch 2  key pressure 60 = 9"},
      {{0xD1, 9}, "ch 2  pressure 9"},
      {{0xE0, 0, 0}, "ch 1  pitch bend -8192"},
      {{0xE0, 0x7F, 0x7F}, "ch 1  pitch bend +8191"},
      {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, "sysex 5 bytes"},
      {{0xF2, 1, 1}, "song position 129"},
      {{0xF8}, ""},
      {{0xFA}, ""},
      {{0xFE}, ""},
      {{0x90}, "ch 1  note on -1 velocity -1"},  // a message cut short: what it lacks
  };
  for (const auto& c : cases) {
    char out[81] = "";
    size_t n = describemessage(c.bytes[0], c.bytes.data() + 1, uint16_t(c.bytes.size() - 1), out,
                               sizeof out);
    EXPECT_EQ(std::string(out, n), c.words) << int(c.bytes[0]);
  }
  char tiny[8];
  const uint8_t d[2] = {7, 100};
  EXPECT_EQ(describemessage(0xB2, d, 2, tiny, sizeof tiny), 7u);
  EXPECT_EQ(std::string(tiny), "ch 3  c");
}

// T goes to the graphics screen with what the text screen showed, and back; the log and notes
// kept in the program show on either.
TEST_F(TextScreen, TSwitchesScreensAndKeepsTheState) {
  kr().chanenable[0] = true;
  setnote(0, 60, 127, 0);
  keycommand(echokeys(), 'T');
  ASSERT_TRUE(card().graphics());
  EXPECT_FALSE(screen().text());
  // The status line names the key that leads to the other screen.
  EXPECT_NE(platform::machine().status.run.find("T text"), std::string::npos);
  EXPECT_EQ(textat(channelname(0), 2, 9, 255, 0), "");
  message({0xB0, 7, 1});  // logged while the graphics screen is up
  keycommand(echokeys(), 'K');        // the graphics layout, kept for later
  EXPECT_EQ(kr().keylayout, 0);
  keycommand(echokeys(), 'T');
  ASSERT_FALSE(card().graphics());
  EXPECT_NE(platform::machine().status.run.find("T picture"), std::string::npos);
  EXPECT_EQ(attr(11 + 30, 1), 0x0E);
  EXPECT_EQ(trimmed(row(22)), "ch 1  control 7 (volume) = 1");
  keycommand(echokeys(), 'K');  // on the text screen, only the setting changes
  EXPECT_EQ(kr().keylayout, 1);
  EXPECT_FALSE(card().graphics());
}

}  // namespace
