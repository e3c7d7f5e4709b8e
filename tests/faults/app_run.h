// keyrelay started for the fault cases of the program's own files and streams: its streams
// wherever the case needs them (a file, a pipe nobody reads), optionally as an unprivileged
// user or traced system call by system call, always reaped within a bound.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/launch.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace apprun {

struct Options {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // beyond a machine without MIDI
  std::string cwd;
  std::string keys = "\x1b";  // stdin, which then ends: Esc ends the run at once
  std::string out, err;       // files for stdout and stderr; "" for /dev/null
  int outfd = -1, errfd = -1;  // descriptors instead of the files
  bool nobody = false;         // run as user nobody when root
  bool traced = false;         // stops for the tracer at its exec
};

inline pid_t start(const Options& o) {
  int keys[2];
  if (pipe2(keys, O_CLOEXEC) != 0) return -1;
  [[maybe_unused]] ssize_t w = write(keys[1], o.keys.data(), o.keys.size());
  close(keys[1]);
  Launch l;
  l.args = o.args;
  l.env = {{"KEYRELAY_VIDEO", "none"}, {"KEYRELAY_MPU", "none"}};
  l.env.insert(l.env.end(), o.env.begin(), o.env.end());
  l.cwd = o.cwd;
  l.in.fd = keys[0];
  l.out = {o.outfd, o.out};
  l.err = {o.errfd, o.err};
  bool nobody = o.nobody, traced = o.traced;
  l.beforeexec = [nobody, traced] {
    if (nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    if (traced) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
  };
  pid_t pid = launch(l);
  close(keys[0]);
  return pid;
}

// The exit code (128 + the signal when one ended it), or -1 when it was still running after
// ms and had to be killed.
inline int wait(pid_t pid, int ms = 10000) { return reap(pid, ms); }

inline int run(const Options& o, int ms = 10000) { return wait(start(o), ms); }

#if defined(__x86_64__)
namespace detail {
inline volatile pid_t watched = -1;
inline void onalarm(int) {
  if (watched > 0) kill(watched, SIGKILL);
}

// Whether the text at addr in pid's memory holds mark; an address that is none reads nothing.
inline bool holds(pid_t pid, unsigned long long addr, const char* mark) {
  std::string text;
  for (int i = 0; i < 64; i++) {
    errno = 0;
    long word = ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(addr + 8 * i), nullptr);
    if (errno) break;
    char bytes[8];
    std::memcpy(bytes, &word, 8);
    size_t n = strnlen(bytes, 8);
    text.append(bytes, n);
    if (n < 8) break;
  }
  return text.find(mark) != std::string::npos;
}
}  // namespace detail

enum Traced { Killed, Ended, TimedOut, Untraceable };

// Follows a process started with traced from its exec on. From the first system call with a
// text argument that holds mark on, it counts the calls and kills the process with SIGKILL on
// entry to call number k (from 0), before the kernel carries it out. Untraceable where this
// machine allows no tracing: the process then ran untraced.
inline Traced killatcall(pid_t pid, const char* mark, int k, int ms = 20000) {
  struct sigaction sa = {}, old;
  sa.sa_handler = detail::onalarm;
  sigaction(SIGALRM, &sa, &old);
  detail::watched = pid;
  alarm(unsigned((ms + 999) / 1000));
  auto done = [&](Traced t) {
    alarm(0);
    detail::watched = -1;
    sigaction(SIGALRM, &old, nullptr);
    return t;
  };
  auto reap = [&](int& st) {
    pid_t r;
    while ((r = waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
    }
    return r == pid;
  };
  int st;
  if (!reap(st)) return done(TimedOut);
  if (!WIFSTOPPED(st)) return done(Untraceable);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  int counted = -1;  // -1 until mark was seen
  int sig = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(long(sig)));
    sig = 0;
    if (!reap(st)) return done(TimedOut);
    if (WIFEXITED(st)) return done(Ended);
    if (WIFSIGNALED(st)) return done(WTERMSIG(st) == SIGKILL ? TimedOut : Ended);
    if (WSTOPSIG(st) != (SIGTRAP | 0x80)) {
      sig = WSTOPSIG(st);  // a signal for the program: pass it on
      continue;
    }
    user_regs_struct regs;
    ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (regs.rax != static_cast<unsigned long long>(-ENOSYS)) continue;  // a call's return
    if (counted < 0) {
      for (auto a : {regs.rdi, regs.rsi, regs.rdx, regs.r10})
        if (detail::holds(pid, a, mark)) counted = 0;
    }
    if (counted >= 0 && counted++ == k) {
      kill(pid, SIGKILL);
      reap(st);
      return done(Killed);
    }
  }
}
#endif

}  // namespace apprun
