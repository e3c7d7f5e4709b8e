// Voice names of the channels and stepping through the GS and XG banks and kits: what is
// stored, the exact bytes sent and the label drawn.
#include "app/channelname.h"
#include "app/draw.h"
#include "app/echo.h"
#include "app/voicecmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/keyboard.h"
#include "app/program.h"
#include "tests/app/screenfixture.h"
#include "tests/support/scriptport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Swaps the program's MIDI port for a recording one, so the tests set a channel's standard, bank
// and program in kr(), make the call and compare the bytes gathered in port->out. GoogleTest
// builds a new fixture for each test, so each starts with a fresh port.
class Voices : public ScreenApp {
 protected:
  // The reset hands the port over to the program; the raw pointer is kept only to read the
  // recording and must not be deleted here.
  Voices() : port(new ScriptPort()) { kr().thePort.reset(port); }
  ScriptPort* port;  // owned by the program
};

TEST_F(Voices, ChannelNameUnderEachStandard) {
  const struct {
    int16_t spec, channel, msb, lsb, program;
    // The last XG rows show that bank MSB 127 selects kit names on a melodic channel too: channel
    // 0 with MSB 127 is named Standard.
    const char* name;
  } cases[] = {
      {GM, 0, 8, 0, 0, "GrandPno"},  // GM looks at the program only
      {GM, 9, 0, 0, 8, "GM Drums"},   {GS, 0, 8, 0, 0, "GrndPnoK"},
      {GS, 0, 8, 1, 0, "GrandPno"},  // GS names only with LSB 0: the GM name
      {GS, 9, 0, 0, 8, "Room"},       {GS, 9, 0, 0, 1, "GM Drums"},
      {XG, 0, 0, 1, 0, "GrndPnoK"},   {XG, 0, 127, 0, 0, "Standard"},
      {XG, 9, 127, 0, 1, "Standrd2"},
  };
  for (const auto& c : cases) {
    kr().midispec = c.spec;
    kr().msbank[c.channel] = c.msb;
    kr().lsbank[c.channel] = c.lsb;
    kr().program[c.channel] = c.program;
    // A null name ends the test here, so the rows after it are not tried.
    ASSERT_NE(channelname(c.channel), nullptr) << c.name;
    EXPECT_STREQ(channelname(c.channel), c.name);
  }
  // Channels count from 0 to 15, so these are the nearest values outside the range at either end.
  EXPECT_EQ(channelname(-1), nullptr);
  EXPECT_EQ(channelname(16), nullptr);
}

struct Step {
  const char* what;
  // Direction is 1 for up and -1 for down; the other values are the channel's state before the
  // step.
  int16_t spec, channel, msb, lsb, program, direction;
  int16_t wantmsb, wantlsb, wantprogram;
  // A step that changes something sends the whole voice, even the parts that stayed the same: bank
  // MSB, bank LSB, then program. On channel 5 that is B5 00 msb, B5 20 lsb, C5 program. An empty
  // list means nothing may be sent.
  Bytes sent;
};

// What moves depends on the standard and channel: the MSB for GS melodic voices, the LSB for XG
// melodic ones, the program for drum kits. Values without a name of their own are passed over,
// wrapping between 0 and 127: GS program 62 goes down from MSB 126 straight to 16. Where no named
// value turns up the step ends on 0, and from 0 it sends nothing.
TEST_F(Voices, StepsToTheNextNamedBankOrKit) {
  const Step cases[] = {
      {"GM: nothing", GM, 0, 0, 0, 0, 1, 0, 0, 0, {}},
      {"GM drums: nothing", GM, 9, 0, 0, 0, -1, 0, 0, 0, {}},
      {"GS melodic up to MSB 8",
       GS,
       0,
       0,
       0,
       0,
       1,
       8,
       0,
       0,
       {0xB0, 0x00, 0x08, 0xB0, 0x20, 0x00, 0xC0, 0x00}},
      {"GS melodic MSB 8 up to 16",
       GS,
       0,
       8,
       0,
       0,
       1,
       16,
       0,
       0,
       {0xB0, 0x00, 0x10, 0xB0, 0x20, 0x00, 0xC0, 0x00}},
      {"GS melodic down from 0 wraps to 127",
       GS,
       5,
       0,
       0,
       0,
       -1,
       127,
       0,
       0,
       {0xB5, 0x00, 0x7F, 0xB5, 0x20, 0x00, 0xC5, 0x00}},
      {"GS melodic up from 127 wraps to 0",
       GS,
       5,
       127,
       0,
       0,
       1,
       0,
       0,
       0,
       {0xB5, 0x00, 0x00, 0xB5, 0x20, 0x00, 0xC5, 0x00}},
      {"GS melodic down skips the unnamed",
       GS,
       1,
       126,
       0,
       62,
       -1,
       16,
       0,
       62,
       {0xB1, 0x00, 0x10, 0xB1, 0x20, 0x00, 0xC1, 0x3E}},
      {"GS drums up to Room",
       GS,
       9,
       3,
       4,
       0,
       1,
       3,
       4,
       8,
       {0xB9, 0x00, 0x03, 0xB9, 0x20, 0x04, 0xC9, 0x08}},
      {"GS drums down from 0 wraps to GM",
       GS,
       9,
       0,
       0,
       0,
       -1,
       0,
       0,
       127,
       {0xB9, 0x00, 0x00, 0xB9, 0x20, 0x00, 0xC9, 0x7F}},
      {"GS with an LSB finds no name: straight to bank 0",
       GS,
       2,
       16,
       1,
       0,
       1,
       0,
       1,
       0,
       {0xB2, 0x00, 0x00, 0xB2, 0x20, 0x01, 0xC2, 0x00}},
      {"GS with an LSB from bank 0: nothing", GS, 2, 0, 1, 0, 1, 0, 1, 0, {}},
      {"XG drums up to Standrd2",
       XG,
       9,
       127,
       0,
       0,
       1,
       127,
       0,
       1,
       {0xB9, 0x00, 0x7F, 0xB9, 0x20, 0x00, 0xC9, 0x01}},
      {"XG drums down from Room",
       XG,
       9,
       127,
       0,
       8,
       -1,
       127,
       0,
       1,
       {0xB9, 0x00, 0x7F, 0xB9, 0x20, 0x00, 0xC9, 0x01}},
      {"XG melodic steps the LSB",
       XG,
       0,
       0,
       1,
       0,
       1,
       0,
       18,
       0,
       {0xB0, 0x00, 0x00, 0xB0, 0x20, 0x12, 0xC0, 0x00}},
      {"XG melodic down wraps past 127 to 41",
       XG,
       0,
       0,
       0,
       0,
       -1,
       0,
       41,
       0,
       {0xB0, 0x00, 0x00, 0xB0, 0x20, 0x29, 0xC0, 0x00}},
      {"XG program without variations: a step from 5 ends on 0",
       XG,
       3,
       0,
       5,
       8,
       1,
       0,
       0,
       8,
       {0xB3, 0x00, 0x00, 0xB3, 0x20, 0x00, 0xC3, 0x08}},
      {"XG program without variations: from 0, nothing", XG, 3, 0, 0, 8, -1, 0, 0, 8, {}},
      {"XG drums on MSB 0 have no kits: nothing", XG, 9, 0, 0, 0, 1, 0, 0, 0, {}},
  };
  for (const Step& c : cases) {
    Program& p = kr();
    // The program object outlives a row, so each row sets all its inputs again instead of
    // inheriting what the last step left.
    p.midispec = c.spec;
    p.msbank[c.channel] = c.msb;
    p.lsbank[c.channel] = c.lsb;
    p.program[c.channel] = c.program;
    // Without this the bytes of earlier rows would be compared as well.
    port->out.clear();
    stepvoice(c.channel, c.direction);
    EXPECT_EQ(p.msbank[c.channel], c.wantmsb) << c.what;
    EXPECT_EQ(p.lsbank[c.channel], c.wantlsb) << c.what;
    EXPECT_EQ(p.program[c.channel], c.wantprogram) << c.what;
    EXPECT_EQ(port->out, c.sent) << c.what;
  }
}

// Left and Right step the selected channel and redraw its label; without a selection, and
// under GM, nothing is sent or drawn.
TEST_F(Voices, ArrowKeysStepTheSelectedChannel) {
  kr().midispec = GS;
  // Starting from a cleared screen with the labels drawn gives a known picture, so a redraw by
  // either key would show in the comparison.
  theScreen.fillall(0);
  drawlabels();
  std::vector<uint8_t> before = frame();
  EXPECT_EQ(keycommand(echokeys(), Key::Right), 0);
  EXPECT_EQ(keycommand(echokeys(), Key::Left), 0);
  EXPECT_EQ(port->out, Bytes{});
  EXPECT_EQ(frame(), before);

  keycommand(echokeys(), Key::Down);  // channel 1
  // Drops anything recorded up to the selection, leaving only the bytes of Right.
  port->out.clear();
  keycommand(echokeys(), Key::Right);
  EXPECT_EQ(port->out, (Bytes{0xB0, 0x00, 0x08, 0xB0, 0x20, 0x00, 0xC0, 0x00}));
  // Bank 8 with program 0 is GrndPnoK under GS; Left then returns to bank 0 and the plain GM name.
  EXPECT_EQ(textat("GrndPnoK", 2, rowy(0), 255, 191), "");
  keycommand(echokeys(), Key::Left);
  EXPECT_EQ(kr().msbank[0], 0);
  EXPECT_EQ(textat("GrandPno", 2, rowy(0), 255, 191), "");

  // The channel is still selected, so the silence that follows comes from the standard and not
  // from a missing selection.
  kr().midispec = GM;
  port->out.clear();
  // The picture is taken again because the selection and the steps came after the first one.
  before = frame();
  keycommand(echokeys(), Key::Right);
  EXPECT_EQ(port->out, Bytes{});
  EXPECT_EQ(frame(), before);
}

TEST_F(Voices, SendVoicesAllSixteenInOrder) {
  // Three different values, so a swapped bank byte or program would show.
  kr().msbank[3] = 5;
  kr().lsbank[3] = 6;
  kr().program[3] = 0x21;
  sendvoices();
  // Sixteen channels of eight bytes each; a shorter recording must stop the test before the slice
  // below reads past its end.
  ASSERT_EQ(port->out.size(), 128u);
  // Channel index 3 starts at 3 * 8 = 24 and ends before 32.
  EXPECT_EQ(Bytes(port->out.begin() + 24, port->out.begin() + 32),
            (Bytes{0xB3, 0x00, 0x05, 0xB3, 0x20, 0x06, 0xC3, 0x21}));
  // One write for each channel's eight bytes, not one for each of its three messages.
  EXPECT_EQ(port->writes, 16);
}

}  // namespace
