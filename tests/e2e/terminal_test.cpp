// keyrelay on a real terminal (a pty): keys in raw mode, and the terminal put back as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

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
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    setenv("KEYRELAY_VIDEO", "none", 1);
    setenv("KEYRELAY_MPU", mpu.c_str(), 1);
    unsetenv("DISPLAY");
    execl(KEYRELAY_BIN, KEYRELAY_BIN, nullptr);
    _exit(127);
  }
  for (int i = 0; i < 1000 && !r.wentraw; i++) {
    termios t;
    tcgetattr(slave, &t);
    r.wentraw = !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
    if (!r.wentraw) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Each key as one write, as a terminal sends it. (Sequences split in time are the key
  // decoder's concern, tested there with its own clock.)
  [[maybe_unused]] ssize_t w = write(master, keys.data(), keys.size());
  if (then) then(master);
  int st = 0;
  for (int i = 0; i < 1000; i++) {
    char buf[256];
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) r.out.append(buf, size_t(n));
    }
    if (waitpid(pid, &st, WNOHANG) == pid) {
      r.exitcode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
  }
  if (r.exitcode < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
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

}  // namespace
