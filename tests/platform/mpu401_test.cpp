/*
 * Drives an MPU-401 card through its two I/O ports and checks what passes to and from a scripted
 * link behind it. Each test gets a fresh machine with the card at 0x330: data goes through 0x330,
 * while 0x331 gives status on reads and takes commands on writes. Entering UART mode queues an
 * acknowledge ahead of link data, so tests read it before going on.
 */
#include "platform/cards/mpu401.h"

#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "tests/support/scriptlink.h"

namespace {

using namespace platform;

class Mpu401Test : public ::testing::Test {
 protected:
  Mpu401Test() {
    auto l = std::make_unique<ScriptLink>();
    // Taken before the move below hands the link to the card; the pointer is good only while the
    // card keeps it.
    link = l.get();
    card = static_cast<Mpu401*>(m->plug(0x330, mpu::Ports, std::make_unique<Mpu401>(std::move(l))));
  }
  uint8_t status() { return inb(0x331); }
  ScopedMachine m;
  ScriptLink* link;
  Mpu401* card;
};

TEST_F(Mpu401Test, IntelligentUntilUartCommandIsAcknowledged) {
  link->in = {0x90};
  // Intelligent mode: nothing from the link shows, data writes go nowhere.
  EXPECT_EQ(status() & mpu::Status::InputEmpty, mpu::Status::InputEmpty);
  outb(0x330, 0x42);
  EXPECT_TRUE(link->out.empty());
  outb(0x331, mpu::Cmd::EnterUart);
  EXPECT_TRUE(card->uartmode());
  EXPECT_EQ(status() & mpu::Status::InputEmpty, 0);
  EXPECT_EQ(inb(0x330), mpu::Ack);  // the acknowledge comes before any MIDI byte
  EXPECT_EQ(inb(0x330), 0x90);
  EXPECT_EQ(status() & mpu::Status::InputEmpty, mpu::Status::InputEmpty);
  for (uint8_t b : {0x80, 0x3C, 0x00}) outb(0x330, b);
  EXPECT_EQ(link->out, (std::vector<uint8_t>{0x80, 0x3C, 0x00}));
  // Commands other than reset do nothing in UART mode: no second acknowledge.
  outb(0x331, mpu::Cmd::EnterUart);
  EXPECT_EQ(status() & mpu::Status::InputEmpty, mpu::Status::InputEmpty);
}

TEST_F(Mpu401Test, ResetIsAcknowledgedInEitherModeAndLeavesUartMode) {
  for (bool uart : {false, true}) {
    if (uart) {
      outb(0x331, mpu::Cmd::EnterUart);
      // Takes the acknowledge of the mode change, so the one read below can only be the reset's.
      inb(0x330);
    }
    outb(0x331, mpu::Cmd::Reset);
    EXPECT_FALSE(card->uartmode());
    EXPECT_EQ(status() & mpu::Status::InputEmpty, 0);
    EXPECT_EQ(inb(0x330), mpu::Ack);
    EXPECT_EQ(inb(0x330), mpu::IdleData);
  }
}

TEST_F(Mpu401Test, OutputBusyWhileTheLinkHasNoRoom) {
  outb(0x331, mpu::Cmd::EnterUart);
  inb(0x330);
  EXPECT_EQ(status() & mpu::Status::OutputBusy, 0);
  link->room = false;
  EXPECT_EQ(status() & mpu::Status::OutputBusy, mpu::Status::OutputBusy);
}

TEST_F(Mpu401Test, IdleStatusReadsHandQueuedOutputOn) {
  outb(0x331, mpu::Cmd::EnterUart);
  inb(0x330);
  outb(0x330, 0x90);
  status();  // the handshake read after a data write
  // Counted after the handshake read, so only the second, idle read can raise it.
  int before = link->flushes;
  status();
  EXPECT_GT(link->flushes, before);
}

}  // namespace
