/*
 * Checks which MIDI port detectport picks. Each test sets the environment variables first, since
 * detection reads them to choose its addresses, then puts cards or a bare scripted device on the
 * bus of a new machine. The result is judged by the type of the port returned and, in the last
 * test, by the order of the bus accesses.
 */
#include "ports/detectport.h"

#include <gtest/gtest.h>

#include "platform/cards/mpu401.h"
#include "platform/cards/sbdsp.h"
#include "platform/cards/uart8250.h"
#include "platform/machine/machine.h"
#include "ports/mpu401port.h"
#include "ports/portsettings.h"
#include "ports/sbmidiport.h"
#include "ports/serialmidiport.h"
#include "tests/support/scriptdevice.h"
#include "tests/support/scriptlink.h"

namespace {

// Bits, so that a number from 0 to 7 names every mix of cards.
enum Present { kSerial = 1, kMpu = 2, kSb = 4 };

// A null pointer fails every cast and gives "none", which keeps it apart from "null", the kind of
// a real NullPort.
const char* kind(MidiPort* p) {
  if (dynamic_cast<SerialMidiPort*>(p)) return "serial";
  if (dynamic_cast<Mpu401Port*>(p)) return "mpu401";
  if (dynamic_cast<SbMidiPort*>(p)) return "sb";
  if (dynamic_cast<NullPort*>(p)) return "null";
  return "none";
}

// A machine with the emulated cards the mask names; COM and BLASTER are set either way, so
// a missing card is found missing by its probe.
struct TestMachine {
  explicit TestMachine(int present) {
    if (present & kSerial) {
      m->plug(0x2F8, platform::uart::Ports,
              std::make_unique<platform::Uart8250>(std::make_unique<ScriptLink>()));
      // Entry 1 is COM2, the port that COM=2 asks for.
      m->bios.comport[1] = 0x2F8;
    }
    if (present & kMpu)
      m->plug(0x330, platform::mpu::Ports,
              std::make_unique<platform::Mpu401>(std::make_unique<ScriptLink>()));
    if (present & kSb)
      m->plug(0x240, platform::sb::Ports,
              std::make_unique<platform::SbDsp>(std::make_unique<ScriptLink>()));
  }
  platform::ScopedMachine m;
  ScopedPortSettings ps;
};

TEST(DetectPort, SerialThenMpuThenSoundBlasterThenNull) {
  ScopedEnv env{{"COM", "2"}, {"MPU", nullptr}, {"BLASTER", "A240 I5 D1"}};
  for (int present = 0; present < 8; present++) {
    SCOPED_TRACE("present mask " + std::to_string(present));
    TestMachine tm(present);
    auto port = detectport();
    const char* want = (present & kSerial) ? "serial"
                       : (present & kMpu)  ? "mpu401"
                       : (present & kSb)   ? "sb"
                                           : "null";
    EXPECT_STREQ(kind(port.get()), want);
  }
}

TEST(DetectPort, UnsetVariablesSkipTheirProbes) {
  ScopedEnv env{{"COM", nullptr}, {"MPU", nullptr}, {"BLASTER", nullptr}};
  // No MPU-401 is plugged in, because its usual addresses are probed even when MPU is unset.
  TestMachine tm(kSerial | kSb);
  EXPECT_STREQ(kind(detectport().get()), "null");
}

TEST(DetectPort, NullPortSwallowsOutputAndGivesNoInput) {
  ScopedEnv env{{"COM", nullptr}, {"MPU", nullptr}, {"BLASTER", nullptr}};
  TestMachine tm(0);
  auto port = detectport();
  ASSERT_STREQ(kind(port.get()), "null");
  uint8_t buf[9] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
  EXPECT_TRUE(port->reset());
  EXPECT_EQ(port->read(buf, 1), 0);
  EXPECT_EQ(port->write(buf, 9), 9);
}

TEST(DetectPort, FailingProbesGoOnInOrder) {
  // COM names a port the BIOS does not list: the MPU-401 addresses and then the DSP are tried.
  ScopedEnv env{{"COM", "3"}, {"MPU", "310"}, {"BLASTER", "A240"}};
  platform::ScopedMachine m;
  ScriptDevice bus;  // one device over the whole range of interest logs the probe order
  bus.onread = [](uint16_t) { return uint8_t(0xFF); };
  auto h = m->bus.attach(0x200, 0x200, bus);
  ScopedPortSettings ps;
  EXPECT_STREQ(kind(detectport().get()), "null");
  std::vector<uint16_t> firsttouch;
  for (const IoAccess& a : bus.log) {
    uint16_t port = uint16_t(0x200 + a.offset);
    // Folds each access to the base of its interface: 0x331 to 0x330 for an MPU-401 pair, 0x246 to
    // 0x240 for the DSP's 16 ports. Repeats in a row are then listed once.
    uint16_t base = port >= 0x300 ? port & 0xFFFE : port & 0xFFF0;
    if (firsttouch.empty() || firsttouch.back() != base) firsttouch.push_back(base);
  }
  // 0x310 comes from MPU, 0x330 and 0x300 are the usual places, and no serial address shows up.
  EXPECT_EQ(firsttouch, (std::vector<uint16_t>{0x310, 0x330, 0x300, 0x240}));
}

}  // namespace
