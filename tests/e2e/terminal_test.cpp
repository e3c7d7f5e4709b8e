// keyrelay on a real terminal (a pty): keys in raw mode, and the terminal put back as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/launch.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

bool sameterm(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct PtyRun {
  int exitcode = -1;
  bool wentraw = false;
  bool restored = false;
  std::string out;
};

// Starts keyrelay on a fresh pty, waits until it has put the terminal in raw mode, types the
// keys, runs then (if given) and collects how it ended.
PtyRun runonpty(const std::string& keys, const std::string& cwd,
                const std::function<void(int master)>& then = {},
                const std::string& mpu = "none") {
  PtyRun r;
  int master, slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  termios before;
  tcgetattr(slave, &before);
  // Not inherited: the run's copy of the master would keep its terminal up.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  Launch l;
  l.env = {{"KEYRELAY_VIDEO", "none"}, {"KEYRELAY_MPU", mpu}};
  l.cwd = cwd;
  l.terminal = true;
  l.in.fd = l.out.fd = l.err.fd = slave;
  Child run;
  run.start(l);
  r.wentraw = waituntil(
      [&] {
        termios t;
        tcgetattr(slave, &t);
        return !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
      },
      10000, 10);
  // Each key as one write, as a terminal sends it. (Sequences split in time are the key
  // decoder's concern, tested there with its own clock.)
  [[maybe_unused]] ssize_t w = write(master, keys.data(), keys.size());
  if (then) then(master);
  waituntil(
      [&] {
        char buf[256];
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
          ssize_t n = read(master, buf, sizeof buf);
          if (n > 0) r.out.append(buf, size_t(n));
        }
        return run.exited();
      },
      10000, 0);
  r.exitcode = run.exitcode();
  run.end();
  termios after;
  tcgetattr(slave, &after);
  r.restored = sameterm(before, after);
  close(master);
  close(slave);
  return r;
}

TEST(Terminal, EscEndsTheRunAndTheTerminalIsPutBack) {
  TempDir d;
  PtyRun r = runonpty("\x1b[A\x1b[Bk\x1b", d.path());
  EXPECT_TRUE(r.wentraw);
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_TRUE(r.restored);
  EXPECT_EQ(r.out.find("\x1b[A"), std::string::npos) << "keys were echoed";
  EXPECT_NE(readfile(d / "keyrelay.cfg").find("KeyLayout=0"), std::string::npos) << "k toggles";
}

TEST(Terminal, CtrlCEndsTheRunLikeEsc) {
  TempDir d;
  PtyRun r = runonpty("\x03", d.path());
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_TRUE(r.restored);
  EXPECT_NE(readfile(d / "keyrelay.cfg").find("MidiSpec=GM"), std::string::npos);
}

TEST(Terminal, ArrowKeysAloneDoNotEndTheRun) {
  TempDir d;
  FifoPeer peer(d);
  std::string echo;
  PtyRun r = runonpty(
      "\x1b[A\x1bOB", d.path(),
      [&](int master) {
        // A note sent after the arrows comes back, so they did not end the run; Esc does.
        echo = peer.roundtrip("\x90\x3c\x40", 128 + 3);
        [[maybe_unused]] ssize_t w = write(master, "\x1b", 1);
      },
      peer.spec());
  EXPECT_EQ(echo.size() >= 3 ? echo.substr(echo.size() - 3) : echo, "\x90\x3c\x40");
  EXPECT_EQ(r.exitcode, 0);
  EXPECT_TRUE(r.restored);
}

// A shell with job control on a pty of its own, running script; what it writes is gathered.
class JobShell {
 public:
  JobShell(const std::string& script, const Env& env) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Background jobs that write to the terminal are stopped.
    termios t;
    tcgetattr(slave_, &t);
    t.c_lflag |= TOSTOP;
    tcsetattr(slave_, TCSANOW, &t);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0), dup2(slave_, 1), dup2(slave_, 2);
      for (const char* v : kMachineVars) unsetenv(v);
      for (const char* v : {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "KEYRELAY_VIDEO"}) unsetenv(v);
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      execl("/bin/bash", "bash", "-c", ("set -m; " + script).c_str(), nullptr);
      _exit(127);
    }
  }
  ~JobShell() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  // Reads what comes until the output holds text.
  bool readuntil(const std::string& text, int ms = 10000) {
    return waituntil(
        [&] {
          pollfd p{master_, POLLIN, 0};
          if (poll(&p, 1, 10) > 0) {
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0) out_.append(buf, size_t(n));
          }
          return out_.find(text) != std::string::npos;
        },
        ms, 0);
  }
  termios modes() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  const std::string& out() const { return out_; }

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  std::string out_;
};

// A state letter of /proc/PID/stat: R, S, T (stopped)...
char procstate(pid_t pid) {
  std::string stat = readfile("/proc/" + std::to_string(pid) + "/stat");
  size_t at = stat.rfind(") ");
  return at == std::string::npos ? '?' : stat[at + 2];
}

TEST(Terminal, ARunStartedInTheBackgroundLeavesTheTerminalAlone) {
  TempDir d;
  FifoPeer peer(d);
  // With no display and stdout a terminal, a foreground run would show the terminal view.
  JobShell sh(std::string("cd ") + d.path() + "; " + KEYRELAY_BIN +
                  " & echo job-$!; wait $!; echo after-run-$?",
              {{"KEYRELAY_MPU", peer.spec()}, {"TERM", "xterm-256color"}});
  termios before = sh.modes();
  ASSERT_TRUE(sh.readuntil("job-"));
  ASSERT_TRUE(sh.readuntil("\n", 2000));
  pid_t pid = pid_t(std::atoi(sh.out().c_str() + sh.out().find("job-") + 4));
  ASSERT_GT(pid, 0) << sh.out();
  ASSERT_TRUE(sh.readuntil("started in the background")) << sh.out();

  // The run goes on: a note comes back after the voices.
  std::string echo = peer.roundtrip("\x90\x3c\x40", 128 + 3);
  EXPECT_EQ(echo.size() >= 3 ? echo.substr(echo.size() - 3) : echo, "\x90\x3c\x40");
  EXPECT_NE(procstate(pid), 'T') << "stopped";
  EXPECT_TRUE(sameterm(sh.modes(), before)) << "the terminal's modes changed";
  EXPECT_EQ(sh.out().find("\x1b["), std::string::npos) << "the terminal was drawn on";

  kill(pid, SIGTERM);
  EXPECT_TRUE(sh.readuntil("after-run-")) << sh.out();
  EXPECT_TRUE(sh.readuntil("after-run-0\r\n", 2000)) << sh.out();
  EXPECT_TRUE(sameterm(sh.modes(), before));
  EXPECT_EQ(sh.out().find("\x1b["), std::string::npos) << sh.out();
}

}  // namespace
