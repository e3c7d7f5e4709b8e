#include "platform/machine/iobus.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine/machine.h"

namespace {

// Records accesses and answers reads with offset + base value.
struct Probe : platform::IoDevice {
  uint8_t read(uint16_t off) override {
    log.push_back({'r', off, 0});
    return uint8_t(0x10 + off);
  }
  void write(uint16_t off, uint8_t v) override { log.push_back({'w', off, v}); }
  struct Access {
    char kind;
    uint16_t off;
    uint8_t v;
    bool operator==(const Access&) const = default;
  };
  std::vector<Access> log;
};

TEST(IoBus, DevicesSeeOffsetsAndEmptyPortsReadFF) {
  platform::ScopedMachine m;
  Probe a, b;
  auto ha = m->bus.attach(0x330, 2, a);
  auto hb = m->bus.attach(0x3F8, 8, b);
  ASSERT_TRUE(ha && hb);
  EXPECT_EQ(inb(0x331), 0x11);
  outb(0x3FB, 0x83);
  EXPECT_EQ(inb(0x332), 0xFF);  // one past the range
  EXPECT_EQ(inb(0x32F), 0xFF);
  outb(0x300, 1);               // ignored
  EXPECT_EQ(a.log, (std::vector<Probe::Access>{{'r', 1, 0}}));
  EXPECT_EQ(b.log, (std::vector<Probe::Access>{{'w', 3, 0x83}}));
}

TEST(IoBus, HandleDetachesAndOverlapsAreRefused) {
  platform::IoBus bus;
  Probe a, b;
  {
    auto h = bus.attach(0x220, 16, a);
    EXPECT_FALSE(bus.attach(0x22F, 1, b));  // overlaps
    EXPECT_FALSE(bus.attach(0x100, 0, b));  // empty
    EXPECT_FALSE(bus.attach(0xFFFF, 2, b)); // runs off the end
    EXPECT_EQ(bus.read(0x22A), 0x1A);
    auto moved = std::move(h);
    EXPECT_EQ(bus.read(0x22A), 0x1A);
  }
  EXPECT_EQ(bus.read(0x22A), 0xFF);
  EXPECT_TRUE(bus.attach(0x22F, 1, b));
}

TEST(Machine, FreshPerScopeAndBiosSerialTable) {
  Probe a;
  {
    platform::ScopedMachine m;
    auto h = m->bus.attach(0x2F8, 8, a);
    m->bios.comport[0] = 0x3F8;
    m->bios.comport[1] = 0x2F8;
    EXPECT_EQ(biosword(0x40, 0), 0x3F8);
    EXPECT_EQ(biosword(0x40, 2), 0x2F8);
    EXPECT_EQ(biosword(0x40, 4), 0);
    EXPECT_EQ(biosword(0, 0x402), 0x2F8);  // the same address, another segment
    {
      platform::ScopedMachine inner;
      EXPECT_EQ(inb(0x2F8), 0xFF);
      EXPECT_EQ(biosword(0x40, 0), 0);
    }
    EXPECT_EQ(inb(0x2F8), 0x10);
  }
  EXPECT_EQ(inb(0x2F8), 0xFF);
}

// Keys and the pacer's idle stretch belong to their machine: a test never inherits them.
TEST(Machine, KeysAndIdleStretchAreThePreviousMachines) {
  platform::ScopedMachine m;
  m->keyboard.push('k');
  // Settlements that nothing interrupts, until the pacer counts the machine as idle.
  while (m->pacer.quiet() < 100) platform::emptypoll(1000);
  {
    platform::ScopedMachine fresh;
    EXPECT_EQ(kbhit(), 0);
    EXPECT_EQ(fresh->pacer.quiet(), 0);
    EXPECT_GE(m->pacer.quiet(), 100);
  }
  EXPECT_EQ(kbhit(), 1);
  EXPECT_EQ(getch(), 'k');
}

}  // namespace
