// Real-time pacing of the emulated PC's busy waits, and the one place the process sleeps.
//
// The program polls: status registers for MIDI bytes, the console for keys. Every poll that
// finds nothing is charged as the time it takes on a PC (about 1 us for an ISA bus read);
// once a millisecond has been charged, the machine blocks in poll() on every watched
// descriptor (terminal, MIDI links, window) for what it owes, so an idle program uses no CPU
// while a byte or a key that arrives wakes it at once. The idle hooks (the window's refresh)
// run from the same wait. Once nothing has happened for a while, a wait lasts until the
// earliest time a watch or a hook says it is due (a retry, a refresh, a held key, the clock's
// next tick when the program reads it), at most a second: an idle run wakes about once a
// second.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace platform {

class Pacer;

// A due time that never comes.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Something with a descriptor whose readiness should wake the machine.
class Wakeable {
 public:
  virtual ~Wakeable() = default;
  virtual int wakefd() const = 0;                  // -1 while there is nothing to watch
  virtual short wakeevents() const { return 0x001; }  // POLLIN
  virtual void onwake(short revents) = 0;          // called from waitevents when ready
  // Called before waitevents looks at the descriptors: the program is about to wait, so
  // anything held back for a better moment goes now.
  virtual void beforewait() {}
  // When it next needs the machine awake though its descriptor stays quiet, in nowus() time;
  // kNever when only the descriptor matters. Asked before an idle machine sleeps long.
  virtual int64_t due() { return kNever; }
};

// Registration with a pacer that lasts as long as the handle; move-only.
class PaceHandle {
 public:
  PaceHandle() = default;
  PaceHandle(PaceHandle&& o) noexcept : pacer_(o.pacer_), id_(o.id_) { o.pacer_ = nullptr; }
  PaceHandle& operator=(PaceHandle&& o) noexcept;
  PaceHandle(const PaceHandle&) = delete;
  PaceHandle& operator=(const PaceHandle&) = delete;
  ~PaceHandle() { reset(); }
  void reset();

 private:
  friend class Pacer;
  PaceHandle(Pacer* pacer, unsigned id) : pacer_(pacer), id_(id) {}
  Pacer* pacer_ = nullptr;
  unsigned id_ = 0;
};

// The pacing state of one machine.
class Pacer {
 public:
  static constexpr int64_t kQuantumUs = 1000;
  static constexpr unsigned kClockEvery = 64;  // charges between looks at the clock

  Pacer() = default;
  Pacer(const Pacer&) = delete;
  Pacer& operator=(const Pacer&) = delete;

  // One poll that found nothing, charged as us microseconds of machine time. Inline: idle
  // status reads come here a million times a second.
  void charge(unsigned us) {
    owed_ += us;
    if (owed_ >= kQuantumUs)
      settle();
    else if (++charges_ >= kClockEvery)
      checkclock();
  }
  // A status read of a MIDI card that found nothing: the program waits for MIDI. The first
  // one after the program did something pays ahead (see payahead); the rest are charged.
  void idlecard(unsigned us) {
    if (ahead_) return payahead();
    charge(us);
  }
  // The program did something (wrote to a card): the machine is not idle, and the next
  // status read of a card that finds nothing blocks at once.
  void active() {
    quiet_ = 0;
    ahead_ = true;
  }
  // Settlements in a row that nothing interrupted.
  int quiet() const { return quiet_; }
  // At real-time priority nothing below the thread runs on its CPU until it blocks: a machine
  // kept busy (a stream that never lets it wait) then sleeps us once a quantum. 0: never.
  void setrest(int64_t us) { rest_ = us; }
  int64_t restus() const { return rest_; }

  [[nodiscard]] PaceHandle watch(Wakeable& w);
  // due: when the hook next has something to do (see Wakeable::due); without it, the hook
  // runs whenever the machine wakes, which an idle machine does about once a second.
  [[nodiscard]] PaceHandle addidlehook(std::function<void()> hook,
                                       std::function<int64_t()> due = {});
  // The program looked at the clock: an idle wait ends by at (nowus() time), once.
  void wakeby(int64_t at) {
    if (at < wakeby_) wakeby_ = at;
  }
  // Waits that a ready descriptor ended, so far.
  unsigned wakes() const { return wakes_; }

  // Blocks up to timeout_us in poll() on every watched descriptor, dispatches what is ready
  // and runs the idle hooks. Returns when something was ready or the time is up.
  void waitevents(int64_t timeout_us);

 private:
  friend class PaceHandle;
  struct Watch {
    unsigned id;
    Wakeable* w;
  };
  struct Hook {
    unsigned id;
    std::function<void()> fn;
    std::function<int64_t()> due;
  };

  void settle();
  // The first poll that finds nothing after the program did something: what is owed, and a
  // quantum ahead, is slept at once, so the machine blocks as soon as it has nothing to do
  // (as a program that reads its input does) instead of spinning through the polls it is
  // charged for first; the polls after it use up what was paid. Whatever wakes it forgives
  // the rest, as at a settlement.
  void payahead();
  // How long an idle machine that owes debt sleeps: until the earliest due time.
  int64_t idlesleep(int64_t debt);
  // Settles when a quantum of real time went by without a settlement: a program busy with a
  // stream that never lets it wait still reads its keys and refreshes its window.
  void checkclock();
  // Sleeps rest_ in poll() on nothing, unless the thread blocked since the last look: what
  // arrives meanwhile waits for the next settlement.
  void rest();
  void unregister(unsigned id);

  int64_t owed_ = 0;     // machine time charged since the last settlement
  unsigned charges_ = 0;  // polls charged since the clock was last looked at
  int quiet_ = 0;
  int64_t settled_ = 0;  // when owed_ was last settled, in monotonic us; 0: never
  bool wokeup_ = false;  // the last wait ended because a descriptor was ready
  bool ahead_ = false;   // the next empty poll pays ahead
  int64_t rest_ = 0;
  int64_t slept_ = 0;  // when the thread was last seen to have slept, in monotonic us
  long blocks_ = 0;     // its voluntary context switches then
  unsigned wakes_ = 0;
  int64_t wakeby_ = kNever;
  std::vector<Watch> watches_;
  std::vector<Hook> hooks_;
  unsigned nextid_ = 1;
  // Reused between waits: the idle loop comes here a thousand times a second.
  std::vector<pollfd> fds_;
  std::vector<Wakeable*> who_;
  std::vector<std::function<void()>> run_;
};

namespace pacing {
// The pacer of the machine in use; ScopedMachine moves it along with the machine.
extern Pacer* inuse;
}  // namespace pacing

inline Pacer& pacer() { return *pacing::inuse; }

// The calls below act on the pacer of the machine in use.
inline void emptypoll(unsigned us = 1) { pacer().charge(us); }
inline void emptycardpoll(unsigned us = 1) { pacer().idlecard(us); }
[[nodiscard]] inline PaceHandle watch(Wakeable& w) { return pacer().watch(w); }
[[nodiscard]] inline PaceHandle addidlehook(std::function<void()> hook,
                                            std::function<int64_t()> due = {}) {
  return pacer().addidlehook(std::move(hook), std::move(due));
}
inline void waitevents(int64_t timeout_us) { pacer().waitevents(timeout_us); }

// Monotonic microseconds since the process started.
int64_t nowus();

}  // namespace platform
