#include "platform/machine/machine.h"

#include "platform/machine/pacer.h"

namespace platform {
namespace {
Machine themachine;
Machine* current = &themachine;
}  // namespace

Machine& machine() { return *current; }

IoDevice* Machine::plug(uint16_t base, uint16_t count, std::unique_ptr<IoDevice> device) {
  if (!device) return nullptr;
  IoBus::Handle slot = bus.attach(base, count, *device);
  if (!slot) return nullptr;
  cards.push_back({std::move(device), std::move(slot)});
  return cards.back().device.get();
}

ScopedMachine::ScopedMachine() : prev_(current) { current = &m_; }
ScopedMachine::~ScopedMachine() { current = prev_; }

}  // namespace platform

uint8_t inb(uint16_t port) { return platform::machine().bus.read(port); }

void outb(uint16_t port, uint8_t value) {
  platform::pacing::active();
  platform::machine().bus.write(port, value);
}

uint16_t biosword(uint16_t segment, uint16_t offset) {
  // Linear address, as real mode forms it; only the serial table is populated.
  uint32_t linear = (uint32_t(segment) << 4) + offset;
  const platform::BiosData& b = platform::machine().bios;
  if (linear >= 0x400 && linear + 1 < 0x408 && (linear - 0x400) % 2 == 0)
    return b.comport[(linear - 0x400) / 2];
  return 0;
}
