/*
 * Sets the shared port settings, then checks the text and base address portname gives for a port
 * of each class, including ones with no device.
 */
#include "ports/portname.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ports/mpu401port.h"
#include "ports/portsettings.h"
#include "ports/sbmidiport.h"
#include "ports/serialmidiport.h"

namespace {

// A port of the program's own that names no device, as the tests' scripted ports are.
class UnnamedPort : public MidiPort {};

TEST(PortName, EachKindByTheSettingsItsDetectionLeft) {
  ScopedPortSettings s;
  s->mpu401.data = 0x300;
  s->sbmidi.base = 0x240;
  // The index counts from zero, so 1 must read as COM2.
  s->serialmidi.index = 1;
  s->serialmidi.base = 0x2F8;
  struct Case {
    std::unique_ptr<MidiPort> port;
    const char* text;
    uint16_t base;
  };
  // The unique_ptr makes Case move-only, so the rows are pushed singly: an initializer list would
  // have to copy them.
  std::vector<Case> cases;
  cases.push_back({std::make_unique<Mpu401Port>(), "MPU-401 at 300", 0x300});
  cases.push_back({std::make_unique<SbMidiPort>(), "Sound Blaster at 240", 0x240});
  cases.push_back({std::make_unique<SerialMidiPort>(), "COM2 at 2F8", 0x2F8});
  cases.push_back({std::make_unique<NullPort>(), "no MIDI port", 0});
  // A class portname has no name for must give the same result as NullPort, with base 0.
  cases.push_back({std::make_unique<UnnamedPort>(), "no MIDI port", 0});
  for (const Case& c : cases) {
    PortName n = portname(*c.port);
    EXPECT_STREQ(n.text, c.text);
    EXPECT_EQ(n.base, c.base) << c.text;
  }
}

}  // namespace
