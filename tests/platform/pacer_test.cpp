// The pacer: polls that find nothing are paid in real time, and an idle machine sleeps in
// poll() until a descriptor it watches is ready, a signal comes or something is due.
#include "platform/machine/pacer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/machine/clock.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "tests/support/waituntil.h"

namespace {

using namespace platform;

constexpr int kIdleSettles = 100;  // the pacer's count of quiet settlements before long sleeps
// Far below the idle sleep of a second, far above a loaded machine's scheduling delay.
constexpr int64_t kAtOnceUs = 250000;

// A pipe the pacer watches, as it watches a link or the terminal.
struct PipeWatch : Wakeable {
  PipeWatch() { EXPECT_EQ(pipe2(fd, O_NONBLOCK | O_CLOEXEC), 0); }
  ~PipeWatch() override {
    close(fd[0]);
    close(fd[1]);
  }
  int wakefd() const override { return fd[0]; }
  void onwake(short) override {
    char buf[64];
    while (drain && read(fd[0], buf, sizeof buf) > 0) {
    }
    woke = true;
    if (then) then();
  }
  int fd[2] = {-1, -1};
  bool drain = true;
  bool woke = false;
  std::function<void()> then;
};

// Polls that find nothing until the pacer takes the machine for idle.
void quietdown(Pacer& p) {
  while (p.quiet() < kIdleSettles) emptypoll(1000);
}

// Whether the thread tid is asleep (in poll(), here).
bool asleep(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t at = s.rfind(')');
  return at != std::string::npos && at + 2 < s.size() && s[at + 2] == 'S';
}

TEST(Pacer, EmptyPollsArePaidInRealTime) {
  // 20000 empty reads owe 20 ms.
  ScopedMachine m;
  int64_t t0 = nowus();
  for (int i = 0; i < 20000; i++) emptypoll();
  int64_t took = nowus() - t0;
  EXPECT_GE(took, 18000);
}

// A program that works longer in real time than its polls are charged for (a stream that never
// lets it wait) still gets its idle hooks run, about once a millisecond: they bring its keys
// and refresh its window.
TEST(Pacer, ABusyMachineStillRunsItsIdleHooks) {
  int runs = 0;
  PaceHandle hook = addidlehook([&] { runs++; });
  int polls = 0;
  // Each poll follows 50 us of work: 200 of them owe 200 us, but take 10 ms.
  for (; polls < 200 && runs == 0; polls++) {
    for (int64_t t = nowus(); nowus() - t < 50;) {
    }
    emptypoll();
  }
  EXPECT_GT(runs, 0) << "no idle hook in " << polls << " busy polls";
}

// A descriptor that is always ready (a stream that never pauses) keeps the machine from
// counting as idle, and the idle hooks still run at every wait.
TEST(Pacer, AStreamThatNeverPausesStillRunsTheIdleHooks) {
  ScopedMachine m;
  PipeWatch w;
  w.drain = false;
  ASSERT_EQ(write(w.fd[1], "x", 1), 1);
  PaceHandle watched = m->pacer.watch(w);
  int runs = 0;
  PaceHandle hook = m->pacer.addidlehook([&] { runs++; });
  for (int i = 0; i < 20000; i++) emptypoll();
  EXPECT_GE(runs, 10);
  EXPECT_EQ(m->pacer.quiet(), 0);
}

// With nothing arriving and nothing due, the machine wakes about once a second: every wait
// runs the idle hooks once, so counting their runs over a span of the clock counts the waits.
TEST(Pacer, AnIdleMachineWakesAtMostTwiceASecond) {
  ScopedMachine m;
  PipeWatch w;  // nothing is ever written to it
  PaceHandle watched = m->pacer.watch(w);
  int runs = 0;
  PaceHandle hook = m->pacer.addidlehook([&] { runs++; });
  quietdown(m->pacer);
  constexpr int64_t kSpanUs = 2000000;
  int before = runs;
  int64_t t0 = nowus();
  while (nowus() - t0 < kSpanUs) emptypoll();
  int waits = runs - before;
  EXPECT_LE(waits, 2 * kSpanUs / 1000000 + 1) << "waits in " << (nowus() - t0) << " us";
  EXPECT_FALSE(w.woke);
}

// A byte, a key or a signal that comes while an idle machine sleeps wakes it at once; the
// thread that brings it waits until the machine is asleep.
TEST(Pacer, AByteAKeyOrASignalWakesAnIdleMachineAtOnce) {
  static volatile std::sig_atomic_t signalled = 0;
  struct sigaction sa = {}, old = {};
  sa.sa_handler = [](int) { signalled = 1; };
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

  enum Kind { byte, key, signal };
  for (Kind kind : {byte, key, signal}) {
    SCOPED_TRACE(kind == byte ? "byte" : kind == key ? "key" : "signal");
    ScopedMachine m;
    PipeWatch w;
    if (kind == key) w.then = [&] { m->keyboard.push('k'); };
    PaceHandle watched = m->pacer.watch(w);
    signalled = 0;
    quietdown(m->pacer);

    pid_t self = gettid();
    pthread_t me = pthread_self();
    std::atomic<int64_t> sent{0};
    std::thread other([&] {
      if (!waituntil([&] { return asleep(self); }, 10000, 1)) return;
      sent = nowus();
      if (kind == signal)
        pthread_kill(me, SIGUSR1);
      else
        EXPECT_EQ(write(w.fd[1], "x", 1), 1);
    });
    auto arrived = [&] {
      switch (kind) {
        case byte: return w.woke;
        case key: return kbhit() != 0;
        case signal: return signalled != 0;
      }
      return false;
    };
    int64_t end = nowus() + 10000000;
    while (!arrived() && nowus() < end) emptypoll();
    int64_t seen = nowus();
    other.join();
    ASSERT_TRUE(arrived());
    ASSERT_GT(sent.load(), 0);
    EXPECT_LT(seen - sent, kAtOnceUs);
  }
  sigaction(SIGUSR1, &old, nullptr);
}

// What is due wakes an idle machine on time, not at its next idle wake: a hook's time (a
// link's retry, a view's refresh), a watch's (a held key) and the clock's next tick for a
// program that reads it.
TEST(Pacer, AnIdleMachineWakesWhenSomethingIsDue) {
  struct DueWatch : Wakeable {
    int wakefd() const override { return -1; }
    void onwake(short) override {}
    int64_t due() override { return at; }
    int64_t at = kNever;
  };
  enum Kind { hook, watch, clock };
  for (Kind kind : {hook, watch, clock}) {
    SCOPED_TRACE(kind == hook ? "hook" : kind == watch ? "watch" : "clock");
    ScopedMachine m;
    int64_t at = kNever;
    PaceHandle h = m->pacer.addidlehook([] {}, [&] { return at; });
    DueWatch dw;
    PaceHandle wh = m->pacer.watch(dw);
    quietdown(m->pacer);
    int64_t late = 0;
    if (kind == clock) {
      // Three ticks, each seen as it comes.
      uint32_t t = biosticks();
      for (int i = 0; i < 3; i++) {
        while (biosticks() == t) emptypoll();
        // 1193182 / 65536 ticks a second: tick t + 1 began at (t + 1) * 65536000000 / 1193182
        // us; one seen late by a whole tick or more was skipped.
        late = std::max(late, nowus() - int64_t(uint64_t(t + 1) * 65536000000ULL / 1193182));
        t = biosticks();
      }
    } else {
      int64_t when = nowus() + 300000;
      (kind == hook ? at : dw.at) = when;
      while (nowus() < when) emptypoll();
      late = nowus() - when;
    }
    EXPECT_LT(late, kAtOnceUs);
  }
}

// A write to a card ends the long sleeps: a counted wait that follows a command keeps its
// bus length.
TEST(Pacer, AWriteEndsTheIdleSleeps) {
  ScopedMachine m;
  quietdown(m->pacer);
  m->pacer.active();
  int64_t t0 = nowus();
  for (int i = 0; i < 20000; i++) emptypoll();
  int64_t took = nowus() - t0;
  EXPECT_GE(took, 18000);
  EXPECT_LT(took, 20000 + 2 * kAtOnceUs);
}

// The program that wrote and now waits for MIDI gives the CPU up at its first status read that
// finds nothing, as a program blocked in read() does, instead of spinning through the
// polls it is charged for first (under load a spinning thread loses its turn to the busy ones);
// the polls after it use up what that wait paid, so a counted wait keeps its length. A key
// test is no such wait: a stream of MIDI checks the keys between messages.
TEST(Pacer, AfterAWriteTheFirstCardReadThatFindsNothingBlocksAtOnce) {
  auto blocked = [] {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
  };
  struct Case {
    const char* what;
    bool wrote;
    void (*poll)();
    bool blocks;
  } cases[] = {
      {"card read after a write", true, [] { emptycardpoll(); }, true},
      {"card read with nothing written", false, [] { emptycardpoll(); }, false},
      {"key test after a write", true, [] { emptypoll(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedMachine m;
    for (int i = 0; i < 2000; i++) emptypoll();  // settled: what is owed starts at nothing
    if (c.wrote) m->pacer.active();
    long before = blocked();
    c.poll();
    EXPECT_EQ(blocked() > before, c.blocks);
  }

  ScopedMachine m;
  m->pacer.active();
  int64_t t0 = nowus();
  for (int i = 0; i < 20000; i++) emptycardpoll();
  int64_t took = nowus() - t0;
  EXPECT_GE(took, 18000);
  EXPECT_LT(took, 21000 + 2 * kAtOnceUs);
}

}  // namespace
