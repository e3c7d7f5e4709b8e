#include "platform/pacer.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace {


struct Watch {
  unsigned id;
  Wakeable* w;
};
struct Hook {
  unsigned id;
  std::function<void()> fn;
};

std::vector<Watch> watches;
std::vector<Hook> hooks;
unsigned nextid = 1;
int64_t settled = 0;  // when owed was last settled, in monotonic us
bool wokeup = false;  // the last wait ended because a descriptor was ready

// A status read costs tens of nanoseconds here, a few percent of the microsecond it is
// charged. Once the machine has been quiet for a while, each settlement sleeps this many
// times what it owes, which keeps an idle run under one percent of a CPU. Anything that
// arrives still wakes it at once and ends the stretch; only waits that run out with nothing
// happening grow longer. Writing to a card counts as activity, so a wait that follows a
// command (a reset, a byte sent) keeps its bus length.
constexpr int kQuietSettles = 100;
constexpr int64_t kIdleStretch = 8;

void unregister(unsigned id) {
  std::erase_if(watches, [id](const Watch& x) { return x.id == id; });
  std::erase_if(hooks, [id](const Hook& x) { return x.id == id; });
}

int64_t monotonicus() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
const int64_t startus = monotonicus();

}  // namespace

PaceHandle& PaceHandle::operator=(PaceHandle&& o) noexcept {
  if (this != &o) {
    reset();
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

void PaceHandle::reset() {
  if (id_) unregister(id_);
  id_ = 0;
}

PaceHandle watch(Wakeable& w) {
  unsigned id = nextid++;
  watches.push_back({id, &w});
  return PaceHandle(id);
}

PaceHandle addidlehook(std::function<void()> hook) {
  unsigned id = nextid++;
  hooks.push_back({id, std::move(hook)});
  return PaceHandle(id);
}

int64_t nowus() { return monotonicus() - startus; }

// Charged time is settled about every millisecond, so a counted wait keeps its length on the
// clock while an idle machine sleeps in poll() nearly all the time.
int64_t pacing::owed = 0;
int pacing::quiet = 0;
unsigned pacing::charges = 0;

void pacing::settle() {
  // Real time spent since the last settlement pays its part; the rest is slept in poll(),
  // and whatever wakes it early forgives the remainder, so an arriving byte is taken at once.
  int64_t debt = owed - (monotonicus() - settled);
  if (debt > 0) {
    wokeup = false;
    waitevents(pacing::quiet >= kQuietSettles ? debt * kIdleStretch : debt);
    pacing::quiet = wokeup ? 0 : pacing::quiet + 1;
  } else {
    // Busier than it was charged for: nothing to sleep, but the descriptors and the idle
    // hooks (keys, window events, the window's refresh) are still looked at.
    waitevents(0);
  }
  owed = 0;
  charges = 0;
  settled = monotonicus();
}

void pacing::checkclock() {
  charges = 0;
  if (monotonicus() - settled >= kQuantumUs) settle();
}

void waitevents(int64_t timeout_us) {
  // Reused between calls: the idle loop comes here a thousand times a second.
  static std::vector<pollfd> fds;
  static std::vector<Wakeable*> who;
  static std::vector<std::function<void()>> run;
  fds.clear();
  who.clear();
  for (const Watch& x : watches) {
    int fd = x.w->wakefd();
    if (fd < 0) continue;
    fds.push_back({fd, x.w->wakeevents(), 0});
    who.push_back(x.w);
  }
  timespec ts{time_t(timeout_us / 1000000), long(timeout_us % 1000000) * 1000};
  int n = ppoll(fds.data(), fds.size(), timeout_us < 0 ? nullptr : &ts, nullptr);
  if (n > 0) {
    wokeup = true;
    // A handler may unregister itself or others; dispatch only to those still watched.
    for (size_t i = 0; i < fds.size(); i++) {
      if (!fds[i].revents) continue;
      Wakeable* w = who[i];
      if (std::any_of(watches.begin(), watches.end(), [w](const Watch& x) { return x.w == w; }))
        w->onwake(fds[i].revents);
    }
  }
  if (hooks.empty()) return;
  // Copy: a hook may add or remove hooks.
  run.clear();
  for (const Hook& h : hooks) run.push_back(h.fn);
  for (auto& fn : run) fn();
}

}  // namespace platform
