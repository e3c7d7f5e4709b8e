// Whether this process may take a real-time priority (root, CAP_SYS_NICE, RLIMIT_RTPRIO),
// asked on a thread of its own that then ends, so that nothing of the test changes.
#pragma once

#include <sched.h>

#include <thread>

inline bool rtallowed() {
  bool ok = false;
  std::thread t([&] {
    sched_param p{};
    p.sched_priority = 1;
    ok = sched_setscheduler(0, SCHED_FIFO, &p) == 0;
  });
  t.join();
  return ok;
}
