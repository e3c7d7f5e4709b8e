// keyrelay on a real terminal (a pty): keys in raw mode, and the terminal put back as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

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

}  // namespace
