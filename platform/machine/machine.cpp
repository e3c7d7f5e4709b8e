#include "platform/machine/machine.h"

namespace platform {
namespace {

// The program's own machine, in use whenever no ScopedMachine is.
Machine themachine;

void use(Machine* m) {
  detail::inuse = m;
  pacing::inuse = &m->pacer;
}

}  // namespace

// Constant-initialised, so the PC calls work even from other files' static constructors.
Machine* detail::inuse = &themachine;
Pacer* pacing::inuse = &themachine.pacer;

IoDevice* Machine::plug(uint16_t base, uint16_t count, std::unique_ptr<IoDevice> device) {
  if (!device) return nullptr;
  IoBus::Handle slot = bus.attach(base, count, *device);
  if (!slot) return nullptr;
  cards.push_back({std::move(device), std::move(slot), base});
  return cards.back().device.get();
}

ScopedMachine::ScopedMachine() : prev_(&machine()) { use(&m_); }
ScopedMachine::~ScopedMachine() { use(prev_); }

}  // namespace platform

uint8_t inb(uint16_t port) { return platform::machine().bus.read(port); }

void outb(uint16_t port, uint8_t value) {
  platform::machine().pacer.active();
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
