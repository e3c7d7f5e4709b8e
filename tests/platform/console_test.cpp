#include "platform/console/console.h"

#include <gtest/gtest.h>

#include "platform/machine/clock.h"
#include "platform/machine/machine.h"

namespace {

TEST(Console, PushedKeysComeOutInOrder) {
  platform::ScopedMachine m;
  EXPECT_EQ(kbhit(), 0);
  platform::console::pushkey(0);
  platform::console::pushkey(0x48);
  platform::console::pushkey(27);
  EXPECT_EQ(kbhit(), 1);
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), 0x48);
  EXPECT_EQ(getch(), 27);
  EXPECT_EQ(kbhit(), 0);
}

TEST(Clock, TicksAndDelay) {
  platform::ScopedMachine m;
  int64_t t0 = platform::nowus();
  uint32_t k0 = biosticks();
  delayms(120);
  int64_t took = platform::nowus() - t0;
  EXPECT_GE(took, 120000);
  EXPECT_GE(biosticks() - k0, 1u);  // 120 ms is 2.18 ticks
  EXPECT_LE(biosticks() - k0, 3u + uint32_t(took / 54925));
}

TEST(Clock, HeldAtATick) {
  platform::ScopedMachine m;
  m->heldticks = 18 * 1000 + 3;
  EXPECT_EQ(biosticks(), 18u * 1000 + 3);
  EXPECT_EQ(biosticks(), 18u * 1000 + 3);
  m->heldticks = -1;
  uint32_t t = biosticks();
  EXPECT_LT(t, 18u * 1000) << "back to real time since the start";
}

}  // namespace
