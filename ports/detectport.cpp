#include "ports/detectport.h"

#include <new>

#include "ports/mpu401port.h"
#include "ports/sbmidiport.h"
#include "ports/serialmidiport.h"

namespace {

// Each detection step returns its port, or none when its device is absent.
using DetectStep = std::unique_ptr<MidiPort> (*)();

std::unique_ptr<MidiPort> nullport() { return std::unique_ptr<MidiPort>(new (std::nothrow) NullPort); }

// In probing order: the serial port (only when COM is set), the MPU-401, the Sound Blaster
// (only when BLASTER is set), and the null port, which is always there.
constexpr DetectStep steps[] = {
    serialdetect,
    mpu401detect,
    sbmididetect,
    nullport,
};

}  // namespace

std::unique_ptr<MidiPort> detectport() {
  for (DetectStep step : steps)
    if (auto port = step()) return port;
  return nullptr;
}
