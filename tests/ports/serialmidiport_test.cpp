/*
 * Tests the serial MIDI port and its detection against a UART faked at the register level on a
 * scoped machine's I/O bus. The fake answers reads from a byte queue and a busy flag, while its
 * device logs the accesses that the tests compare. The fixture initialises the UART and then
 * clears that log, so a test sees only the traffic its own calls cause.
 */
#include "ports/serialmidiport.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/machine/machine.h"
#include "ports/portsettings.h"
#include "tests/support/scriptdevice.h"

namespace {

using W = std::vector<std::pair<uint16_t, uint8_t>>;

// A UART scripted at the register level: received bytes and a transmitter that may stay busy.
struct FakeUart {
  ScriptDevice dev;
  std::deque<uint8_t> rx;
  bool busy = false;
  FakeUart() {
    // The lambda holds this object's address, so a copied FakeUart would still answer from the
    // original's queue.
    dev.onread = [this](uint16_t off) -> uint8_t {
      // Idle and empty reads 0x60, a waiting byte makes it 0x61, and a busy transmitter with a
      // byte waiting gives 0x01.
      if (off == 5) return uint8_t((rx.empty() ? 0 : 0x01) | (busy ? 0 : 0x60));
      if (off == 0 && !rx.empty()) {
        uint8_t b = rx.front();
        rx.pop_front();
        return b;
      }
      return 0;
    };
  }
};

// Order matters: 0x80 at offset 3 turns offsets 0 and 1 into the divisor latch until 0x03 is
// written there, so the two writes of 0x00 to offset 1 reach different registers.
const W kInit = {{1, 0x00}, {3, 0x80}, {0, 0x03}, {1, 0x00}, {3, 0x03}, {2, 0xC7}};

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m->bios.comport[0] = 0x3F8;
    slot = m->bus.attach(0x3F8, 8, uart.dev);
    ASSERT_TRUE(uartinit(0));
    uart.dev.log.clear();
  }
  platform::ScopedMachine m;
  ScopedPortSettings ps;
  FakeUart uart;
  platform::IoBus::Handle slot;
  SerialMidiPort port;
};

TEST_F(SerialPortTest, ResetProgramsTheUartInOrder) {
  EXPECT_TRUE(port.reset());
  EXPECT_EQ(uart.dev.writes(), kInit);
  uart.dev.log.clear();
  port.close();
  EXPECT_EQ(uart.dev.writes(), kInit);
  uart.dev.log.clear();
  port.open();
  EXPECT_TRUE(uart.dev.log.empty());
}

TEST_F(SerialPortTest, ReadTakesNoWaitAndStopsAfterRealTimeOrAtAKey) {
  uint8_t buf[8];
  EXPECT_EQ(port.read(buf, 1), 0);
  EXPECT_EQ(uart.dev.reads(5), 1);
  uart.rx = {0x90, 0xFE, 0x3C};
  // The read ends with 0xFE, leaving 0x3C queued although the buffer has room for it.
  EXPECT_EQ(port.read(buf, 8), 2);
  EXPECT_EQ(buf[1], 0xFE);
  m->keyboard.push('x');
  uart.dev.log.clear();
  // A waiting key stops the read before it touches the UART, so 0x3C survives for the read after
  // the key is cleared.
  EXPECT_EQ(port.read(buf, 8), 0);
  EXPECT_TRUE(uart.dev.log.empty());
  m->keyboard.clear();
  EXPECT_EQ(port.read(buf, 8), 1);
  EXPECT_EQ(buf[0], 0x3C);
}

TEST_F(SerialPortTest, WriteGivesUpAfterNinetyNineStatusReads) {
  const uint8_t msg[3] = {0x90, 0x3C, 0x40};
  EXPECT_EQ(port.write(msg, 3), 3);
  EXPECT_EQ(uart.dev.writes(), (W{{0, 0x90}, {0, 0x3C}, {0, 0x40}}));
  uart.dev.log.clear();
  uart.busy = true;
  EXPECT_EQ(port.write(msg, 3), 0);
  // 99 is the total for the whole message, not per byte (that would be 297): the first byte that
  // cannot go out abandons the rest.
  EXPECT_EQ(uart.dev.reads(5), 99);
  EXPECT_TRUE(uart.dev.writes().empty());
}

TEST(SerialDetect, ComSelectsTheBiosTablePort) {
  struct Case {
    const char* com;
    int base;  // the UART programmed; -1: nothing found
  } cases[] = {
      {"2", 0x2F8},  {"1", 0x3F8},  {" 4", 0x2E8}, {"3x", -1},  // COM3 not in the table
      {"0", -1},     {"5", -1},     {"-1", -1},    {"x1", -1},
      {"", -1},      {nullptr, -1}, {"99999999999999999999", -1},
      {"+2", 0x2F8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("COM=") + (c.com ? c.com : "(unset)"));
    ScopedEnv env{{"COM", c.com}};
    platform::ScopedMachine m;
    m->bios.comport[0] = 0x3F8;
    m->bios.comport[1] = 0x2F8;
    // The index is the COM number less one, so COM=4 takes entry 3.
    m->bios.comport[3] = 0x2E8;
    FakeUart u1, u2, u4;
    auto h1 = m->bus.attach(0x3F8, 8, u1.dev);
    auto h2 = m->bus.attach(0x2F8, 8, u2.dev);
    auto h4 = m->bus.attach(0x2E8, 8, u4.dev);
    ScopedPortSettings ps;
    auto port = serialdetect();
    EXPECT_EQ(port != nullptr, c.base >= 0);
    if (c.base < 0) continue;
    EXPECT_NE(dynamic_cast<SerialMidiPort*>(port.get()), nullptr);
    EXPECT_EQ(ps->serialmidi.base, c.base);
    FakeUart& u = c.base == 0x3F8 ? u1 : c.base == 0x2F8 ? u2 : u4;
    // Detection must leave the UART programmed exactly once, with the same sequence as a reset.
    EXPECT_EQ(u.dev.writes(), kInit);
  }
}

}  // namespace
