// Real-time priority: what KEYRELAY_REALTIME and the system's answer lead to, the polling
// thread's priority and the threads it starts later, and a busy pacer that rests at it.
#include "platform/machine/realtime.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/machine/machine.h"
#include "platform/machine/pacer.h"
#include "tests/support/rtallowed.h"

namespace {

using namespace platform;
using realtime::kPriority;

constexpr uint64_t kNoLimit = RLIM_INFINITY;

TEST(Realtime, VariableLimitAndAnswerDecideWhatIsAskedAndSaid) {
  struct Case {
    const char* value;
    uint64_t limit;
    int err;  // the scheduler's answer
    int priority;
    bool rest;
    const char* line;
  } cases[] = {
      {nullptr, kNoLimit, 0, kPriority, true, ""},
      {"", 0, 0, kPriority, true, ""},  // root or CAP_SYS_NICE: the limit of 0 binds nothing
      {nullptr, 0, EPERM, kPriority, false, ""},  // refused when not asked for: silent
      {"0", kNoLimit, 0, 0, false, ""},
      {"off", 95, 0, 0, false, ""},
      {"1", 95, 0, kPriority, true, ""},
      {"on", 3, 0, 3, true, ""},  // a low limit is kept to
      {"on", 0, EPERM, kPriority, false,
       "KEYRELAY_REALTIME=on: no real-time priority: Operation not permitted (RLIMIT_RTPRIO is "
       "0 and no CAP_SYS_NICE)"},
      {"1", 3, EPERM, 3, false, "KEYRELAY_REALTIME=1: no real-time priority: Operation not "
                                  "permitted"},
      {"yes", kNoLimit, 0, kPriority, true, "KEYRELAY_REALTIME=yes: not 0, off, 1 or on; ignored"},
      {"yes", 0, EPERM, kPriority, false, "KEYRELAY_REALTIME=yes: not 0, off, 1 or on; ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value ? c.value : "(unset)") + " limit " + std::to_string(c.limit) +
                 " err " + std::to_string(c.err));
    realtime::Ask ask = realtime::askfor(c.value);
    int priority = realtime::wanted(ask, c.limit);
    EXPECT_EQ(priority, c.priority);
    realtime::Outcome o = realtime::outcome(ask, c.value, priority, priority ? c.err : 0, c.limit);
    EXPECT_EQ(o.rest, c.rest);
    EXPECT_EQ(o.line, c.line);
  }
}

int policyof(pid_t tid) { return sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK; }

// The test's own thread goes back to normal priority however the test ends.
struct NormalAfter {
  ~NormalAfter() {
    sched_param p{};
    sched_setscheduler(0, SCHED_OTHER, &p);
    unsetenv("KEYRELAY_REALTIME");
  }
};

// These act on the main thread, which stands for the program's polling thread.
TEST(Realtime, StartTakesThePriorityOnlyWhenNotTurnedOff) {
  if (getpid() != gettid()) GTEST_SKIP() << "not on the main thread";
  if (!rtallowed()) GTEST_SKIP() << "no real-time priority for this process";
  struct Case {
    const char* value;
    int policy;
    int64_t rest;
  } cases[] = {
      {"", SCHED_FIFO, realtime::kRestUs},
      {"on", SCHED_FIFO, realtime::kRestUs},
      {"off", SCHED_OTHER, 0},
      {"0", SCHED_OTHER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    NormalAfter after;
    ScopedMachine m;
    setenv("KEYRELAY_REALTIME", c.value, 1);
    testing::internal::CaptureStderr();
    realtimestart();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(policyof(0), c.policy);
    EXPECT_EQ(pacer().restus(), c.rest);
    if (c.policy == SCHED_FIFO) {
      sched_param p{};
      sched_getparam(0, &p);
      EXPECT_EQ(p.sched_priority, kPriority);
      EXPECT_TRUE(sched_getscheduler(0) & SCHED_RESET_ON_FORK);
    }
  }
}

TEST(Realtime, LaterThreadsStartNormalAndOnlyAJoiningOneTakesThePriority) {
  if (getpid() != gettid()) GTEST_SKIP() << "not on the main thread";
  if (!rtallowed()) GTEST_SKIP() << "no real-time priority for this process";
  NormalAfter after;
  int born = -1, joined = -1;
  auto look = [&] {
    born = policyof(0);
    realtimejoin();
    joined = policyof(0);
  };
  // A normal main thread: joining changes nothing.
  std::thread(look).join();
  EXPECT_EQ(born, SCHED_OTHER);
  EXPECT_EQ(joined, SCHED_OTHER);

  ScopedMachine m;
  setenv("KEYRELAY_REALTIME", "on", 1);
  realtimestart();
  ASSERT_EQ(policyof(0), SCHED_FIFO);
  std::thread(look).join();
  EXPECT_EQ(born, SCHED_OTHER);
  EXPECT_EQ(joined, SCHED_FIFO);
}

// A descriptor that is always ready: input that keeps coming.
struct Ready : Wakeable {
  int fd = eventfd(1, EFD_NONBLOCK);
  ~Ready() override { close(fd); }
  int wakefd() const override { return fd; }
  void onwake(short) override {}
};

int64_t cpuus() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Sleeps of this thread: a poll() that returns at once is none.
long sleeps() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

// Counted by the thread's own CPU time, so a loaded machine that preempts it changes nothing:
// a millisecond of running is at least a millisecond of clock.
TEST(Pacer, ABusyMachineSleepsOnceAMillisecondWhenItMustRest) {
  constexpr int64_t kRunUs = 40000;
  struct Case {
    const char* name;
    int64_t workus;  // real time spent per charged microsecond
  } cases[] = {
      {"input ready at every settlement", 0},
      {"busier than it is charged for", 2},
  };
  for (const Case& c : cases)
    for (int64_t rest : {int64_t(0), realtime::kRestUs}) {
      SCOPED_TRACE(std::string(c.name) + (rest ? ", resting" : ", not resting"));
      ScopedMachine m;
      Ready input;
      PaceHandle h = watch(input);
      pacer().setrest(rest);
      int64_t start = cpuus();
      long before = sleeps();
      for (unsigned i = 1;; i++) {
        emptypoll();
        for (int64_t until = nowus() + c.workus; nowus() < until;) {
        }
        if (i % 64 == 0 && cpuus() - start >= kRunUs) break;
      }
      long slept = sleeps() - before;
      if (rest)
        EXPECT_GE(slept, kRunUs / 1000 / 2);
      else  // the spin that resting prevents
        EXPECT_LT(slept, kRunUs / 1000 / 8);
    }
}

}  // namespace
