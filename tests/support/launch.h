// The one way the tests start the keyrelay binary in the background: its streams wherever a
// suite wants them (a pipe, a pty as its terminal, files), its environment that of a machine
// without MIDI plus what the suite gives, and the process always reaped. LiveRun, UserRun and
// apprun are this with each suite's conveniences on top.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/waituntil.h"

using Env = std::vector<std::pair<std::string, std::string>>;

// The variables that choose a machine's MIDI, cleared for every run unless given.
inline const char* const kMachineVars[] = {
    "COM",           "MPU",           "BLASTER",       "KEYRELAY_MPU", "KEYRELAY_SB",
    "KEYRELAY_COM1", "KEYRELAY_COM2", "KEYRELAY_COM3", "KEYRELAY_COM4", "DISPLAY",
    "KEYRELAY_SOUNDFONT"};

// Where one of the run's standard streams goes: a descriptor of the test's, else a file
// (created or emptied), else /dev/null.
struct RunStream {
  int fd = -1;
  std::string file;
};

struct Launch {
  std::vector<std::string> args;
  Env env;                         // set in this order, after kMachineVars and unset are cleared
  std::vector<const char*> unset;  // further variables cleared
  std::string cwd;                 // "": the test's own
  RunStream in, out, err;
  bool terminal = false;  // in is a pty's slave side, made the run's controlling terminal
  std::function<void()> beforeexec;  // in the child, last: to drop privileges, to be traced
};

// Forks and execs keyrelay as l says; the child's pid, or -1 when there is none.
inline pid_t launch(const Launch& l) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // What the test process ignores would otherwise stay ignored across the exec.
  signal(SIGPIPE, SIG_DFL);
  if (l.terminal) {
    setsid();
    ioctl(l.in.fd, TIOCSCTTY, 0);
  }
  auto stream = [](const RunStream& s, int to, int flags) {
    int fd = s.fd;
    if (fd < 0)
      fd = open(s.file.empty() ? "/dev/null" : s.file.c_str(), flags | O_CLOEXEC, 0644);
    dup2(fd, to);
  };
  stream(l.in, 0, O_RDONLY);
  stream(l.out, 1, O_WRONLY | O_CREAT | O_TRUNC);
  stream(l.err, 2, O_WRONLY | O_CREAT | O_TRUNC);
  if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(127);
  for (const char* v : kMachineVars) unsetenv(v);
  // Nor a sound card: the synthesiser sounds only where a suite asks for it.
  setenv("KEYRELAY_AUDIO", "none", 1);
  for (const char* v : l.unset) unsetenv(v);
  for (auto& [k, v] : l.env) setenv(k.c_str(), v.c_str(), 1);
  if (l.beforeexec) l.beforeexec();
  std::vector<char*> argv{const_cast<char*>(KEYRELAY_BIN)};
  for (auto& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(KEYRELAY_BIN, argv.data());
  _exit(127);
}

// An exit status as the tests compare it: the exit code, or 128 + the signal that ended it.
inline int exitcodeof(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits up to ms for pid to end; its exit code, or -1 when it had to be killed or there was
// no run (a pid of -1 would wait for any child and kill every process of the user).
inline int reap(pid_t pid, int ms) {
  if (pid <= 0) return -1;
  int st;
  if (waituntil([&] { return waitpid(pid, &st, WNOHANG) == pid; }, ms, 1)) return exitcodeof(st);
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return -1;
}

// A launched run owned by a test object: killed and reaped when the object goes.
class Child {
 public:
  Child() = default;
  ~Child() { end(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Launches the run; false when there is none.
  bool start(const Launch& l) {
    pid_ = launch(l);
    return pid_ > 0;
  }
  // Kills a run that is still going, and reaps it.
  void end() {
    if (pid_ > 0 && exitcode_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exitcode_ = 128 + SIGKILL;
    }
  }

  pid_t pid() const { return pid_; }
  // No pid to signal when the start failed: kill(-1) would reach every process of the user.
  void signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }
  // Whether it has ended (reaped then, its exit code kept).
  bool exited() {
    int st;
    if (exitcode_ < 0 && pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_) exitcode_ = exitcodeof(st);
    return exitcode_ >= 0;
  }
  // Waits for the exit; -1 when it did not come within ms (the run goes on).
  int wait(int ms) {
    waituntil([&] { return exited(); }, ms);
    return exitcode_;
  }
  int exitcode() const { return exitcode_; }

 private:
  pid_t pid_ = -1;
  int exitcode_ = -1;
};
