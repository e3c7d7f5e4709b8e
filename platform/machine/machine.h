// The emulated PC as the program sees it: the I/O bus, the BIOS data area, the keyboard, the
// video card and the pacer, reached through the PC calls below. Everything a run keeps of the
// PC lives in one Machine; the machine in use can be replaced, so that every test gets a
// fresh one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/environment.h"
#include "platform/machine/iobus.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/pacer.h"
#include "platform/machine/vga.h"

namespace platform {

// The part of the BIOS data area at 0040:0000 that the program reads.
struct BiosData {
  uint16_t comport[4] = {};  // base addresses of COM1..COM4, 0 where the port does not exist
};

// A card plugged into the machine's bus, owned by the machine.
struct Card {
  std::unique_ptr<IoDevice> device;
  IoBus::Handle slot;
  uint16_t base = 0;  // its first port
};

// A part of the machine that a room above this one defines (the terminal side of the
// console, the display). The machine owns it without seeing its type, so the part brings its
// own way to be destroyed.
template <class T>
struct PartDeleter {
  void (*destroy)(T*) = nullptr;
  void operator()(T* p) const { destroy(p); }
};
template <class T>
using Part = std::unique_ptr<T, PartDeleter<T>>;
template <class T, class... Args>
Part<T> makepart(Args&&... args) {
  return Part<T>(new T(std::forward<Args>(args)...), PartDeleter<T>{[](T* p) { delete p; }});
}

namespace console {
class Terminal;
}
class VideoOut;

struct Machine {
  // In the order they may depend on one another: each goes before what it uses.
  Pacer pacer;
  IoBus bus;
  BiosData bios;
  Keyboard keyboard;
  VideoCard video;
  std::vector<Card> cards;           // after bus: unplugged before the bus goes
  Part<console::Terminal> console;   // while the console is started
  Part<VideoOut> display;            // while the display is started
  // The status line's two parts: where MIDI comes from and goes to, asked of the port's link
  // as it is now, and what the program says of its run; shown together (startup).
  struct StatusLine {
    std::function<std::string()> peers;
    std::string run, shown;
    std::string peersshown;     // the peers part of what is shown
    unsigned peersversion = 0;  // grows each time that changes
    PaceHandle hook;           // looks at the peers again while the program idles
    int64_t nextlook = 0;      // not before then
    unsigned lookedwakes = 0;  // the pacer's wakes at the last look
    uint16_t base = 0;         // the I/O base of the program's card, 0 for none
  } status;
  // While >= 0, the tick count biosticks gives, so a test can put the clock at a given tick;
  // otherwise the clock runs with real time.
  int64_t heldticks = -1;
  // The environment the program's configuration read at its start (base/environment.h), which
  // every part of the machine reads its settings from.
  env::Environment environment;

  Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Attaches the device at base .. base + count - 1 and keeps it; null when the ports are
  // taken (the device is then dropped).
  IoDevice* plug(uint16_t base, uint16_t count, std::unique_ptr<IoDevice> device);
};

namespace detail {
extern Machine* inuse;
}

// The machine that the PC calls reach.
inline Machine& machine() { return *detail::inuse; }

// A variable of the run's environment, as the machine holds it: null when unset, and with
// given, when empty too.
inline const char* setting(env::Var v) { return machine().environment.value(v); }
inline const char* givensetting(env::Var v) { return machine().environment.given(v); }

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
