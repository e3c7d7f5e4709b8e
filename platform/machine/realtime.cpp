#include "platform/machine/realtime.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/environment.h"
#include "platform/machine/machine.h"
#include "platform/machine/pacer.h"
#include "platform/machine/say.h"

namespace platform {
namespace realtime {

Ask askfor(const char* value) {
  if (!value || !*value) return Ask::Auto;
  if (std::strcmp(value, "0") == 0 || std::strcmp(value, "off") == 0) return Ask::Off;
  if (std::strcmp(value, "1") == 0 || std::strcmp(value, "on") == 0) return Ask::On;
  return Ask::Unknown;
}

int wanted(Ask ask, uint64_t rtlimit) {
  if (ask == Ask::Off) return 0;
  if (rtlimit > 0 && rtlimit < uint64_t(kPriority)) return int(rtlimit);
  return kPriority;
}

Outcome outcome(Ask ask, const char* value, int priority, int err, uint64_t rtlimit) {
  Outcome o;
  if (ask == Ask::Unknown) {
    // Still tried as when unset: a mistyped value should not cost the priority.
    o.line = std::string("KEYRELAY_REALTIME=") + value + ": not 0, off, 1 or on; ignored";
    o.rest = priority > 0 && err == 0;
    return o;
  }
  if (priority == 0) return o;
  if (err == 0) {
    o.rest = true;
    return o;
  }
  if (ask == Ask::On) {
    o.line = std::string("KEYRELAY_REALTIME=") + value + ": no real-time priority: " +
             std::strerror(err);
    if (err == EPERM && rtlimit == 0) o.line += " (RLIMIT_RTPRIO is 0 and no CAP_SYS_NICE)";
  }
  return o;
}

}  // namespace realtime

namespace {

// Linux's fair scheduler (EEVDF, 6.12 on) takes a slice a task asks for through sched_runtime:
// a short one gives a task that wakes for a message, runs a few microseconds and sleeps again
// an early deadline, so that it runs at once instead of after a busy neighbour's slice. Asked
// where real-time priority is not had; an older kernel refuses it (EINVAL), which costs
// nothing.
constexpr uint64_t kSliceNs = 100000;

struct SchedAttr {  // the kernel's struct sched_attr; glibc has no wrapper
  uint32_t size;
  uint32_t policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime, deadline, period;
};

void askshortslice() {
  SchedAttr a{};
  a.size = sizeof a;
  a.policy = SCHED_OTHER;
  a.flags = 0x01;  // SCHED_FLAG_RESET_ON_FORK
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return;
  a.nice = nice;  // as it was
  a.runtime = kSliceNs;
  [[maybe_unused]] long r = syscall(SYS_sched_setattr, 0, &a, 0);
}

int setfifo(int priority) {
  sched_param p{};
  p.sched_priority = priority;
  return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0 ? 0 : errno;
}

}  // namespace

void realtimestart() {
  const char* value = setting(env::Realtime);
  realtime::Ask ask = realtime::askfor(value);
  rlimit rl{};
  uint64_t limit = getrlimit(RLIMIT_RTPRIO, &rl) == 0 ? uint64_t(rl.rlim_cur) : 0;
  int priority = realtime::wanted(ask, limit);
  int err = priority ? setfifo(priority) : 0;
  if (priority == 0 || err != 0) askshortslice();
  realtime::Outcome o = realtime::outcome(ask, value, priority, err, limit);
  if (!o.line.empty()) say("%s", o.line.c_str());
  pacer().setrest(o.rest ? realtime::kRestUs : 0);
}

void realtimejoin() {
  // On Linux the process id is the main thread's id.
  int main = sched_getscheduler(getpid());
  if (main < 0) return;
  if ((main & ~SCHED_RESET_ON_FORK) != SCHED_FIFO) {
    askshortslice();
    return;
  }
  int self = sched_getscheduler(0);
  if (self < 0 || (self & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) return;
  sched_param p{};
  if (sched_getparam(getpid(), &p) != 0) return;
  setfifo(p.sched_priority);
}

}  // namespace platform
