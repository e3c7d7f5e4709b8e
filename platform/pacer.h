// Real-time pacing of the emulated PC's busy waits, and the one place the process sleeps.
//
// The program polls: status registers for MIDI bytes, the console for keys. Every poll that
// finds nothing is charged as the time it takes on a PC (about 1 us for an ISA bus read);
// once a millisecond has been charged, the machine blocks in poll() on every watched
// descriptor (terminal, MIDI links, window) for what it owes, so an idle program uses no CPU
// while a byte or a key that arrives wakes it at once. The idle hooks (the window's refresh)
// run from the same wait.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Something with a descriptor whose readiness should wake the machine.
class Wakeable {
 public:
  virtual ~Wakeable() = default;
  virtual int wakefd() const = 0;                  // -1 while there is nothing to watch
  virtual short wakeevents() const { return 0x001; }  // POLLIN
  virtual void onwake(short revents) = 0;          // called from waitevents when ready
};

// Registration that lasts as long as the handle; move-only.
class PaceHandle {
 public:
  PaceHandle() = default;
  explicit PaceHandle(unsigned id) : id_(id) {}
  PaceHandle(PaceHandle&& o) noexcept : id_(o.id_) { o.id_ = 0; }
  PaceHandle& operator=(PaceHandle&& o) noexcept;
  PaceHandle(const PaceHandle&) = delete;
  PaceHandle& operator=(const PaceHandle&) = delete;
  ~PaceHandle() { reset(); }
  void reset();

 private:
  unsigned id_ = 0;
};

[[nodiscard]] PaceHandle watch(Wakeable& w);
[[nodiscard]] PaceHandle addidlehook(std::function<void()> hook);

// One poll that found nothing, charged as us microseconds of machine time. Inline: idle
// status reads come here a million times a second.
namespace pacing {
extern int64_t owed;       // machine time charged since the last settlement
extern int quiet;          // settlements in a row that nothing interrupted
extern unsigned charges;   // polls charged since the clock was last looked at
constexpr int64_t kQuantumUs = 1000;
constexpr unsigned kClockEvery = 64;
void settle();
// Settles when a quantum of real time went by without a settlement: a program busy with a
// stream that never lets it wait still reads its keys and refreshes its window.
void checkclock();
// The program did something (wrote to a card): the machine is not idle.
inline void active() { quiet = 0; }
}  // namespace pacing
inline void emptypoll(unsigned us = 1) {
  pacing::owed += us;
  if (pacing::owed >= pacing::kQuantumUs)
    pacing::settle();
  else if (++pacing::charges >= pacing::kClockEvery)
    pacing::checkclock();
}

// Blocks up to timeout_us in poll() on every watched descriptor, dispatches what is ready and
// runs the idle hooks. Returns when something was ready or the time is up.
void waitevents(int64_t timeout_us);

// Monotonic microseconds since the process started.
int64_t nowus();

}  // namespace platform
