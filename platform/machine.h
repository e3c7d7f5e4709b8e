// The emulated PC as the program sees it: the I/O bus and the BIOS data area, reached through
// the PC calls below. The machine in use can be replaced, so that every test gets a fresh one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/iobus.h"
#include "platform/vga.h"

namespace platform {

// The part of the BIOS data area at 0040:0000 that the program reads.
struct BiosData {
  uint16_t comport[4] = {};  // base addresses of COM1..COM4, 0 where the port does not exist
};

// A card plugged into the machine's bus, owned by the machine.
struct Card {
  std::unique_ptr<IoDevice> device;
  IoBus::Handle slot;
};

struct Machine {
  IoBus bus;
  BiosData bios;
  VideoCard video;
  std::vector<Card> cards;  // after bus: unplugged before the bus goes
  // While >= 0, the tick count biosticks gives, so a test can put the clock at a given tick;
  // otherwise the clock runs with real time.
  int64_t heldticks = -1;

  // Attaches the device at base .. base + count - 1 and keeps it; null when the ports are
  // taken (the device is then dropped).
  IoDevice* plug(uint16_t base, uint16_t count, std::unique_ptr<IoDevice> device);
};

// The machine that inb/outb/biosword reach.
Machine& machine();

// Puts a fresh machine in place for its lifetime and restores the previous one after.
class ScopedMachine {
 public:
  ScopedMachine();
  ~ScopedMachine();
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;
  Machine& operator*() { return m_; }
  Machine* operator->() { return &m_; }

 private:
  Machine m_;
  Machine* prev_;
};

}  // namespace platform

// The PC's port I/O and BIOS data area.
uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);
uint16_t biosword(uint16_t segment, uint16_t offset);
