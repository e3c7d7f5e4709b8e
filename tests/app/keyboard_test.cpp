// The keyboard functions over the console's key codes, and the echo run's key handler.
#include "app/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/echo.h"
#include "app/program.h"
#include "platform/console/console.h"
#include "tests/app/screenfixture.h"
#include "tests/support/scriptport.h"

namespace {

using Keys = ScreenApp;

void type(std::vector<uint8_t> codes) {
  for (uint8_t c : codes) platform::console::pushkey(c);
}

TEST_F(Keys, CodesOfOrdinaryAndExtendedKeys) {
  type({27, 'K', 'k', 0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D, 0, 0x3B});
  std::vector<uint16_t> got;
  while (keypressed()) got.push_back(getkey());
  EXPECT_EQ(got, (std::vector<uint16_t>{Key::Esc, 0x4B, 0x6B, Key::Up, Key::Down, Key::Left,
                                        Key::Right, 0x3B00}));
  EXPECT_EQ(pollkey(), 0) << "nothing waiting";
}

TEST_F(Keys, PushedBackKeyComesFirstAndOnlyOnce) {
  type({'a'});
  ungetkey(Key::Up);
  ungetkey(Key::Down);  // replaces the earlier one
  ungetkey(0);          // no key: keeps it
  EXPECT_TRUE(keypressed());
  EXPECT_EQ(pollkey(), Key::Down);
  EXPECT_EQ(pollkey(), 'a');
  EXPECT_FALSE(keypressed());
  EXPECT_EQ(pollkey(), 0);
}

TEST_F(Keys, WaitKeyReadsUpToTheCode) {
  type({'x', 0, 0x48, 'q', 'y'});
  waitkey('q');
  EXPECT_EQ(getkey(), 'y');
  waitkey(0);  // returns at once
  EXPECT_FALSE(keypressed());
}

// quit takes one key per call and acts on it: Esc ends, K switches, the arrows select and
// step; other keys are read and dropped.
TEST_F(Keys, QuitReadsOneKeyAtATime) {
  kr().midispec = GS;
  auto* port = new ScriptPort();
  kr().thePort.reset(port);
  EchoMonitor mon;
  type({'x', 0, 0x48, 0, 0x4D, 'k', 27, 'k'});
  EXPECT_EQ(mon.quit(), 0);  // x
  EXPECT_EQ(mon.quit(), 0);  // Up
  EXPECT_EQ(kr().curchannel, 15);
  EXPECT_EQ(mon.quit(), 0);  // Right
  EXPECT_EQ(kr().msbank[15], 8);
  EXPECT_EQ(port->out, (std::vector<uint8_t>{0xBF, 0x00, 0x08, 0xBF, 0x20, 0x00, 0xCF, 0x00}));
  EXPECT_EQ(mon.quit(), 0);  // k
  EXPECT_EQ(kr().keylayout, 0);
  EXPECT_EQ(mon.quit(), 1);  // Esc
  EXPECT_TRUE(keypressed()) << "the key after Esc is left";
  EXPECT_EQ(mon.quit(), 0);
  EXPECT_EQ(mon.quit(), 0) << "no key";
  EXPECT_EQ(kr().keylayout, 1);
}

TEST(KeyLayoutDefault, PianoBeforeAnySettings) {
  ScopedProgram p;
  EXPECT_EQ(kr().keylayout, 1);
  EXPECT_EQ(kr().curchannel, -1);
}

}  // namespace
