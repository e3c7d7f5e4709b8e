#include "ports/mpu401port.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/machine/machine.h"
#include "ports/portsettings.h"
#include "tests/support/scriptdevice.h"

namespace {

using W = std::vector<std::pair<uint16_t, uint8_t>>;

// An interface scripted at the register level: bytes queued at the data port (acknowledges
// and input), an output-ready switch, and a limit on the data bytes it takes.
struct FakeMpu {
  ScriptDevice dev;
  std::deque<uint8_t> data;
  bool ready = true;
  bool answers = true;
  int takes = -1;  // data bytes it takes before it stays busy; -1: no limit
  int taken = 0;

  FakeMpu() {
    dev.onread = [this](uint16_t off) -> uint8_t {
      if (off == 1) {
        bool busy = !ready || (takes >= 0 && taken >= takes);
        return uint8_t((busy ? 0x40 : 0) | (data.empty() ? 0x80 : 0));
      }
      if (data.empty()) return 0xFF;
      uint8_t b = data.front();
      data.pop_front();
      return b;
    };
    dev.onwrite = [this](uint16_t off, uint8_t) {
      if (off == 1 && answers) data.push_back(0xFE);
      if (off == 0) taken++;
    };
  }
};

class Mpu401PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    slot = m->bus.attach(0x330, 2, fake.dev);
  }
  platform::ScopedMachine m;
  ScopedPortSettings ps;
  FakeMpu fake;
  platform::IoBus::Handle slot;
  Mpu401Port port;
};

TEST_F(Mpu401PortTest, FirstWriteAfterResetEntersUartModeSecondSendsDataAlone) {
  ASSERT_TRUE(port.reset());
  fake.dev.log.clear();
  const uint8_t msg[3] = {0x90, 0x3C, 0x40};
  EXPECT_EQ(port.write(msg, 3), 3);
  EXPECT_EQ(fake.dev.writes(), (W{{1, 0xFF}, {1, 0x3F}, {0, 0x90}, {0, 0x3C}, {0, 0x40}}));
  EXPECT_EQ(ps->mpu401.uartmode, 1);
  fake.dev.log.clear();
  EXPECT_EQ(port.write(msg, 3), 3);
  EXPECT_EQ(fake.dev.writes(), (W{{0, 0x90}, {0, 0x3C}, {0, 0x40}}));
  // And a reset puts it back in intelligent mode, so the next write enters UART mode again.
  port.close();
  fake.dev.log.clear();
  EXPECT_EQ(port.write(msg, 1), 1);
  EXPECT_EQ(fake.dev.writes(), (W{{1, 0xFF}, {1, 0x3F}, {0, 0x90}}));
}

TEST_F(Mpu401PortTest, ResetByteIsWrittenEvenWhenNeverReady) {
  fake.ready = false;
  fake.answers = false;
  ps->mpu401.uartmode = 1;
  EXPECT_TRUE(port.putbyte(0xFF));
  EXPECT_EQ(fake.dev.writes(), (W{{0, 0xFF}}));
  EXPECT_EQ(fake.dev.reads(1), 65535);
  fake.dev.log.clear();
  EXPECT_FALSE(port.putbyte(0x90));
  EXPECT_TRUE(fake.dev.writes().empty());
  // The reset command goes out too, and fails only for want of an acknowledge.
  fake.dev.log.clear();
  EXPECT_FALSE(port.reset());
  EXPECT_EQ(fake.dev.writes(), (W{{1, 0xFF}}));
  EXPECT_EQ(fake.dev.reads(1), 2 * 65535);
}

TEST_F(Mpu401PortTest, ReadStopsAfterRealTimeByte) {
  port.open();
  fake.data = {0x90, 0x3C, 0xF8, 0x40};
  uint8_t buf[8] = {};
  EXPECT_EQ(port.read(buf, 8), 3);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 3), (std::vector<uint8_t>{0x90, 0x3C, 0xF8}));
  EXPECT_EQ(fake.data, (std::deque<uint8_t>{0x40}));
  EXPECT_EQ(port.read(buf, 8), 1);
  EXPECT_EQ(buf[0], 0x40);
}

TEST_F(Mpu401PortTest, ReadWithKeyWaitingEntersUartModeButReadsNoData) {
  m->keyboard.push('a');
  fake.data.clear();
  uint8_t buf[4];
  EXPECT_EQ(port.read(buf, 4), 0);
  EXPECT_EQ(ps->mpu401.uartmode, 1);
  EXPECT_EQ(fake.dev.writes(), (W{{1, 0xFF}, {1, 0x3F}}));
  EXPECT_EQ(fake.dev.reads(0), 2);  // the two acknowledges only
  EXPECT_EQ(kbhit(), 1);            // the key is still there
}

TEST_F(Mpu401PortTest, WriteStopsAtRefusedByteAndCountsWhatWentOut) {
  port.open();
  fake.takes = 2;
  const uint8_t msg[3] = {0x90, 0x3C, 0x40};
  EXPECT_EQ(port.write(msg, 3), 2);
  EXPECT_EQ(fake.dev.writes().back(), (std::pair<uint16_t, uint8_t>{0, 0x3C}));
}

TEST_F(Mpu401PortTest, StrayBytesDuringAcknowledgeWaitAreThrownAway) {
  fake.answers = false;
  fake.data = {0x90, 0x3C, 0xFE};
  EXPECT_TRUE(port.reset());
  EXPECT_TRUE(fake.data.empty());
}

TEST_F(Mpu401PortTest, ZeroCountsTransferNothing) {
  uint8_t buf[1];
  EXPECT_EQ(port.read(buf, 0), 0);
  EXPECT_EQ(port.write(buf, 0), 0);
  EXPECT_EQ(fake.dev.writes(), (W{{1, 0xFF}, {1, 0x3F}}));  // UART mode entered, no data
}

// Where detection finds the interface, for MPU's text and the interface's address.
TEST(Mpu401Detect, AddressesTriedInOrder) {
  struct Case {
    const char* mpu;  // nullptr: unset
    int at;           // the interface's data port; -1: none
    int found;        // the data port the port uses; -1: nothing found
  } cases[] = {
      {nullptr, 0x330, 0x330}, {"330", 0x330, 0x330}, {"300", 0x330, 0x330},
      {"300", 0x300, 0x300},   {"3e0", 0x3E0, 0x3E0}, {"0x310", 0x310, 0x310},
      {"zz", 0x330, 0x330},    {"", 0x300, 0x300},    {"g300", 0x300, 0x300},
      {nullptr, 0x310, -1},    {"zz", -1, -1},        {"-1", 0x330, 0x330},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("MPU=") + (c.mpu ? c.mpu : "(unset)") + " at " +
                 std::to_string(c.at));
    ScopedEnv env{{"MPU", c.mpu}};
    platform::ScopedMachine m;
    FakeMpu fake;
    platform::IoBus::Handle slot;
    if (c.at >= 0) slot = m->bus.attach(uint16_t(c.at), 2, fake.dev);
    ScopedPortSettings ps;
    ps->mpu401.uartmode = 1;
    auto port = mpu401detect();
    EXPECT_EQ(port != nullptr, c.found >= 0);
    if (c.found < 0) continue;
    EXPECT_NE(dynamic_cast<Mpu401Port*>(port.get()), nullptr);
    EXPECT_EQ(ps->mpu401.data, c.found);
    EXPECT_EQ(ps->mpu401.command, c.found + 1);
    EXPECT_EQ(ps->mpu401.uartmode, 0);
  }
}

TEST(Mpu401Detect, NonHexadecimalTextProbesLikeUnset) {
  auto probe = [](const char* mpu) {
    ScopedEnv env{{"MPU", mpu}};
    platform::ScopedMachine m;
    ScopedPortSettings ps;
    FakeMpu at330, at300;
    at300.answers = false;
    at330.answers = false;
    auto h1 = m->bus.attach(0x330, 2, at330.dev);
    auto h2 = m->bus.attach(0x300, 2, at300.dev);
    EXPECT_EQ(mpu401detect(), nullptr);
    return std::make_pair(at330.dev.log, at300.dev.log);
  };
  auto unset = probe(nullptr);
  EXPECT_EQ(probe("xyz"), unset);
  EXPECT_EQ(probe("  "), unset);
  EXPECT_FALSE(unset.first.empty());
  EXPECT_FALSE(unset.second.empty());
}

}  // namespace
