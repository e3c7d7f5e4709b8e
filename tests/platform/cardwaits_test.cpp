// A status read that finds a card unable to take a byte is a wait, as one that finds no input
// is: it is charged to the pacer, so a program that waits on output still polls its keys and
// signals, even while input is waiting the whole time.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/cards/mpu401.h"
#include "platform/cards/sbdsp.h"
#include "platform/cards/uart8250.h"
#include "platform/machine/machine.h"
#include "tests/support/scriptlink.h"

namespace {

using namespace platform;

TEST(CardWaits, StatusReadsWithoutRoomForOutputAreCharged) {
  struct Case {
    const char* card;
    std::function<std::unique_ptr<MidiCard>(std::unique_ptr<MidiLink>)> make;
    uint16_t base, ports;
    std::function<void()> start;  // into the mode in which MIDI passes
    uint16_t status;              // the register the program's output wait reads
  } cases[] = {
      {"MPU-401", [](auto l) { return std::make_unique<Mpu401>(std::move(l)); }, 0x330,
       mpu::Ports,
       [] {
         outb(0x331, mpu::Cmd::EnterUart);
         inb(0x330);
       },
       0x331},
      {"DSP", [](auto l) { return std::make_unique<SbDsp>(std::move(l)); }, 0x220, sb::Ports,
       [] { outb(0x220 + sb::Write, sb::Cmd::MidiReadPoll); }, 0x220 + sb::Write},
      {"UART", [](auto l) { return std::make_unique<Uart8250>(std::move(l)); }, 0x3F8,
       uart::Ports, [] {}, 0x3F8 + uart::LineStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    ScopedMachine m;
    auto l = std::make_unique<ScriptLink>(std::vector<uint8_t>{0x90, 0x3C, 0x40});
    ScriptLink* link = l.get();
    ASSERT_NE(m->plug(c.base, c.ports, c.make(std::move(l))), nullptr);
    c.start();
    link->room = false;
    // A settlement runs the idle hooks; only charged reads lead to one.
    int settled = 0;
    PaceHandle hook = m->pacer.addidlehook([&] { settled++; });
    int reads = 0;
    for (; reads < 20000 && settled == 0; reads++) inb(c.status);
    EXPECT_GT(settled, 0) << reads << " status reads without room were never charged";
    EXPECT_EQ(link->in.size(), 3u);
  }
}

}  // namespace
