/*
 * Drives an emulated serial card through port reads and writes, then checks both ends: the card's
 * accessors and the scripted link behind it. The fixture gives each test its own machine with the
 * card plugged in at kBase. Bytes and line speeds sent by the card land in the link, whose queued
 * input and room flag feed the status bits.
 */
#include "platform/cards/uart8250.h"

#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "tests/support/scriptlink.h"

namespace {

using namespace platform;

constexpr uint16_t kBase = 0x3F8;

class UartTest : public ::testing::Test {
 protected:
  UartTest() {
    // Keep the raw pointer before the move, which leaves l empty.
    auto l = std::make_unique<ScriptLink>();
    link = l.get();
    card = static_cast<Uart8250*>(
        m->plug(kBase, uart::Ports, std::make_unique<Uart8250>(std::move(l))));
  }
  uint8_t lsr() { return inb(kBase + uart::LineStatus); }
  ScopedMachine m;
  ScriptLink* link;
  Uart8250* card;
};

TEST_F(UartTest, DivisorLatchSetsTheLineSpeedWhenClosed) {
  struct Case {
    uint16_t divisor;
    unsigned bps;
  } cases[] = {{3, 38400}, {1, 115200}, {12, 9600}, {0x180, 300}};
  // The speed is 115200 / divisor: 0x180 is 384, written as 0x80 then 0x01, giving 300.
  for (const Case& c : cases) {
    link->speeds.clear();
    outb(kBase + uart::LineControl, uart::Lcr::Dlab);
    outb(kBase + uart::Data, uint8_t(c.divisor & 0xFF));
    outb(kBase + uart::IntEnable, uint8_t(c.divisor >> 8));
    EXPECT_TRUE(link->speeds.empty());
    EXPECT_EQ(inb(kBase + uart::Data), uint8_t(c.divisor & 0xFF));
    outb(kBase + uart::LineControl, 0x03);
    EXPECT_EQ(link->speeds, std::vector<unsigned>{c.bps});
    EXPECT_EQ(card->divisor(), c.divisor);
    EXPECT_EQ(card->linecontrol(), 0x03);
  }
  // With the latch closed the same offsets are the data and interrupt-enable registers.
  outb(kBase + uart::IntEnable, 0);
  // Had the zero reached the latch's high byte, the divisor would now be 0x80.
  EXPECT_EQ(card->divisor(), 0x180);
  outb(kBase + uart::Data, 0xF8);
  EXPECT_EQ(link->out, std::vector<uint8_t>{0xF8});
}

TEST_F(UartTest, LineStatusFollowsTheLink) {
  EXPECT_EQ(lsr() & uart::Lsr::DataReady, 0);
  EXPECT_EQ(lsr() & uart::Lsr::ThrEmpty, uart::Lsr::ThrEmpty);
  link->in = {0xF8, 0x90};
  EXPECT_EQ(lsr() & uart::Lsr::DataReady, uart::Lsr::DataReady);
  EXPECT_EQ(inb(kBase + uart::Data), 0xF8);
  EXPECT_EQ(inb(kBase + uart::Data), 0x90);
  EXPECT_EQ(lsr() & uart::Lsr::DataReady, 0);
  link->room = false;
  EXPECT_EQ(lsr() & uart::Lsr::ThrEmpty, 0);
}

TEST_F(UartTest, FifoControlShowsInInterruptId) {
  EXPECT_EQ(inb(kBase + uart::IntId), uart::Iir::NoneWaiting);
  // Writes here and reads of IntId share one offset; bit 0 of 0xC7 enables the FIFOs.
  outb(kBase + uart::FifoControl, 0xC7);
  EXPECT_EQ(card->fifocontrol(), 0xC7);
  EXPECT_EQ(inb(kBase + uart::IntId), uart::Iir::NoneWaiting | uart::Iir::FifosOn);
}

}  // namespace
