#include "platform/machine/pacer.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>

namespace platform {
namespace {

// A status read costs tens of nanoseconds here, a few percent of the microsecond it is
// charged. Once the machine has been quiet for a while, a settlement sleeps until the earliest
// time anything watched is due, at most kIdleCapUs, so an idle run wakes about once a second.
// Anything that arrives still wakes it at once and ends the long sleeps; only waits that run
// out with nothing happening grow longer. Writing to a card counts as activity, so a wait
// that follows a command (a reset, a byte sent) keeps its bus length; a program that times
// itself by the clock is woken for the clock's next tick.
constexpr int kQuietSettles = 100;
constexpr int64_t kIdleCapUs = 1000000;

int64_t monotonicus() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
const int64_t startus = monotonicus();

// Times this thread gave up the CPU of its own accord: slept or waited.
long blocks() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

}  // namespace

PaceHandle& PaceHandle::operator=(PaceHandle&& o) noexcept {
  if (this != &o) {
    reset();
    pacer_ = o.pacer_;
    id_ = o.id_;
    o.pacer_ = nullptr;
  }
  return *this;
}

void PaceHandle::reset() {
  if (pacer_) pacer_->unregister(id_);
  pacer_ = nullptr;
}

PaceHandle Pacer::watch(Wakeable& w) {
  unsigned id = nextid_++;
  watches_.push_back({id, &w});
  return PaceHandle(this, id);
}

PaceHandle Pacer::addidlehook(std::function<void()> hook, std::function<int64_t()> due) {
  unsigned id = nextid_++;
  hooks_.push_back({id, std::move(hook), std::move(due)});
  return PaceHandle(this, id);
}

void Pacer::unregister(unsigned id) {
  std::erase_if(watches_, [id](const Watch& x) { return x.id == id; });
  std::erase_if(hooks_, [id](const Hook& x) { return x.id == id; });
}

int64_t nowus() { return monotonicus() - startus; }

// Charged time is settled about every millisecond, so a counted wait keeps its length on the
// clock while an idle machine sleeps in poll() nearly all the time.
void Pacer::settle() {
  if (rest_ && monotonicus() - slept_ >= kQuantumUs) rest();
  // Real time spent since the last settlement pays its part; the rest is slept in poll(),
  // and whatever wakes it early forgives the remainder, so an arriving byte is taken at once.
  int64_t debt = owed_ - (monotonicus() - settled_);
  if (debt > 0) {
    wokeup_ = false;
    waitevents(quiet_ >= kQuietSettles ? idlesleep(debt) : debt);
    quiet_ = wokeup_ ? 0 : quiet_ + 1;
  } else {
    // Busier than it was charged for: nothing to sleep, but the descriptors and the idle
    // hooks (keys, window events, the window's refresh) are still looked at.
    waitevents(0);
  }
  owed_ = 0;
  charges_ = 0;
  settled_ = monotonicus();
}

void Pacer::payahead() {
  ahead_ = false;
  if (rest_ && monotonicus() - slept_ >= kQuantumUs) rest();
  int64_t debt = std::max<int64_t>(owed_ - (monotonicus() - settled_), 0);
  wokeup_ = false;
  waitevents(debt + kQuantumUs);
  quiet_ = wokeup_ ? 0 : quiet_ + 1;
  owed_ = wokeup_ ? 0 : -kQuantumUs;
  charges_ = 0;
  settled_ = monotonicus();
}

// Looked at once a quantum: any wait that blocked since, however briefly (input that comes
// at a steady pace), let the CPU go as well as a rest would, so an idle or played run never
// rests; only one that never blocked does.
void Pacer::rest() {
  long n = blocks();
  if (n == blocks_) {
    timespec ts{0, long(rest_) * 1000};
    ppoll(nullptr, 0, &ts, nullptr);
    n = blocks();
  }
  blocks_ = n;
  slept_ = monotonicus();
}

int64_t Pacer::idlesleep(int64_t debt) {
  int64_t now = nowus();
  int64_t until = std::min(now + kIdleCapUs, wakeby_);
  wakeby_ = kNever;
  for (const Watch& x : watches_) until = std::min(until, x.w->due());
  for (const Hook& h : hooks_)
    if (h.due) until = std::min(until, h.due());
  return std::max(debt, until - now);
}

void Pacer::checkclock() {
  charges_ = 0;
  if (monotonicus() - settled_ >= kQuantumUs) settle();
}

void Pacer::waitevents(int64_t timeout_us) {
  fds_.clear();
  who_.clear();
  for (const Watch& x : watches_) x.w->beforewait();
  for (const Watch& x : watches_) {
    int fd = x.w->wakefd();
    if (fd < 0) continue;
    fds_.push_back({fd, x.w->wakeevents(), 0});
    who_.push_back(x.w);
  }
  timespec ts{time_t(timeout_us / 1000000), long(timeout_us % 1000000) * 1000};
  int n = ppoll(fds_.data(), fds_.size(), timeout_us < 0 ? nullptr : &ts, nullptr);
  if (n > 0) {
    wokeup_ = true;
    wakes_++;
    // A handler may unregister itself or others; dispatch only to those still watched.
    for (size_t i = 0; i < fds_.size(); i++) {
      if (!fds_[i].revents) continue;
      Wakeable* w = who_[i];
      if (std::any_of(watches_.begin(), watches_.end(), [w](const Watch& x) { return x.w == w; }))
        w->onwake(fds_[i].revents);
    }
  }
  if (hooks_.empty()) return;
  // Copy: a hook may add or remove hooks.
  run_.clear();
  for (const Hook& h : hooks_) run_.push_back(h.fn);
  for (auto& fn : run_) fn();
}

}  // namespace platform
