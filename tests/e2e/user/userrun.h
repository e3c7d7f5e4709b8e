// keyrelay as a user meets it: started on a terminal of its own (a pty as stdin and stdout, its
// controlling terminal), its window on the suite's X server, keys typed into the window with
// xdotool, frames read back through the program's own screenshot hotkey (F12, a numbered PNG
// in the working folder). Standard error goes to a file, so a run's messages can be checked.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/xserver.h"
#include "tests/support/launch.h"
#include "tests/support/liverun.h"
#include "tests/support/readpng.h"
#include "tests/support/runprog.h"

// The X server every test of the program shares, started on first use.
inline const Xvfb& sharedx() {
  static Xvfb x;
  return x;
}

// The suite's fixture: every test's runs on the one X server, which must be there.
class UserTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(sharedx().display().empty()) << "Xvfb did not start"; }
};

class UserRun {
 public:
  UserRun(const TempDir& d, const std::vector<std::string>& args, const Env& env = {})
      : dir_(d.path()), display_(sharedx().display()) {
    if (display_.empty() || openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave_, &before_);
    Launch l;
    l.args = args;
    l.env = {{"DISPLAY", display_},
             {"KEYRELAY_VIDEO", "window"},
             {"SDL_VIDEODRIVER", "x11"},
             {"KEYRELAY_SCALE", "2"},
             {"KEYRELAY_MPU", "none"},
             {"KEYRELAY_SCREENSHOT", dir_ + "/last.png"}};
    l.env.insert(l.env.end(), env.begin(), env.end());
    l.unset = {"WAYLAND_DISPLAY"};
    l.cwd = dir_;
    l.terminal = true;
    l.in.fd = l.out.fd = slave_;
    l.err.file = dir_ + "/stderr";
    run_.start(l);
  }
  ~UserRun() {
    run_.end();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  UserRun(const UserRun&) = delete;
  UserRun& operator=(const UserRun&) = delete;

  // Waits until the run is set up and reading (the ready beep on its terminal), then finds its
  // window and gives it the focus, so that keys go to it. False when any of it did not come.
  bool waitready(int ms = 10000) {
    bool beeped = false;
    for (long long end = monotonicms() + ms; !beeped && monotonicms() < end;) {
      drain(10);
      beeped = out_.find('\a') != std::string::npos;
      if (!beeped && run_.exited()) return false;
    }
    return beeped && findwindow();
  }
  // The window as the run opened it (the program's window exists from the mode switch on, so
  // this can be asked before the run is ready, during the init file).
  bool findwindow() {
    if (!window_.empty()) return true;
    RunResult r = xdotool(display_, {"search", "--sync", "--all", "--pid", std::to_string(run_.pid()),
                                     "--name", "^keyrelay"});
    window_ = r.out.substr(0, r.out.find('\n'));
    if (window_.empty()) return false;
    xdotool(display_, {"windowfocus", "--sync", window_});
    return true;
  }
  const std::string& window() const { return window_; }
  const std::string& display() const { return display_; }

  // Key presses into the window, in order (xdotool key names: Down, Right, k, Escape).
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> args{"key", "--delay", "20"};
    args.insert(args.end(), names.begin(), names.end());
    xdotool(display_, args);
  }
  // Bytes typed on the run's terminal.
  void type(const std::string& s) {
    [[maybe_unused]] ssize_t w = write(master_, s.data(), s.size());
  }

  // Presses the screenshot hotkey and reads the frame it writes. The hotkey is handled with
  // the window's other events, before keys that came with it reach the program: a check of a
  // key's effect takes shots until it shows (shotuntil).
  bool shot(Png& p, int ms = 10000) {
    // The program writes the first of keyrelay-001.png, -002 ... that is not there yet.
    std::string name;
    for (int i = 1; i < 1000 && name.empty(); i++) {
      char n[32];
      std::snprintf(n, sizeof n, "/keyrelay-%03d.png", i);
      if (access((dir_ + n).c_str(), F_OK) != 0) name = dir_ + n;
    }
    xdotool(display_, {"key", "F12"});
    return waituntil(
        [&] {
          p = Png();
          return readpng(name, p) && p.w == 320 && p.h == 200;
        },
        ms, 5);
  }
  template <class Pred>
  bool shotuntil(Png& p, Pred ok, int ms = 10000) {
    return waituntil([&] { return shot(p) && ok(p); }, ms, 0);
  }

  void signal(int sig) { run_.signal(sig); }
  // As a window manager's close button does.
  bool closewindow() { return askclose(display_, window_); }

  // Waits for the exit; -1 when it did not come within ms.
  int wait(int ms = 10000) {
    for (long long end = monotonicms() + ms; !run_.exited() && monotonicms() < end;) drain(10);
    drain(0);
    return run_.exitcode();
  }
  pid_t pid() const { return run_.pid(); }

  // The run's terminal: in raw mode now, and its settings the same as before the run.
  bool terminalraw() const {
    termios t;
    return tcgetattr(slave_, &t) == 0 && !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
  }
  bool terminalrestored() const {
    termios t;
    if (tcgetattr(slave_, &t) != 0) return false;
    return t.c_iflag == before_.c_iflag && t.c_oflag == before_.c_oflag &&
           t.c_lflag == before_.c_lflag && t.c_cflag == before_.c_cflag &&
           std::memcmp(t.c_cc, before_.c_cc, sizeof t.c_cc) == 0;
  }
  // What the run wrote on its terminal and on its error stream.
  const std::string& out() const { return out_; }
  std::string err() const { return readfile(dir_ + "/stderr"); }

 private:
  void drain(int ms) {
    pollfd p{master_, POLLIN, 0};
    while (master_ >= 0 && poll(&p, 1, ms) > 0) {
      char buf[512];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out_.append(buf, size_t(n));
      ms = 0;
    }
  }

  std::string dir_, display_, window_, out_;
  int master_ = -1, slave_ = -1;
  termios before_{};
  Child run_;
};

// Reads n bytes from fd, no more, so that what follows them is left for the next read; fewer
// when they did not come within ms.
inline std::string readn(int fd, size_t n, int ms = 10000) {
  std::string got;
  for (long long end = monotonicms() + ms; got.size() < n && monotonicms() < end;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[4096];
    ssize_t k = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (k > 0) got.append(buf, size_t(k));
  }
  return got;
}

// Reads from fd until what came ends with tail, or the time is up; returns what came.
inline std::string readuntil(int fd, const std::string& tail, int ms = 10000) {
  std::string got;
  for (long long end = monotonicms() + ms; monotonicms() < end && !got.ends_with(tail);) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, size_t(n));
  }
  return got;
}

// Sends bytes to the run through the FIFO pair and reads the want bytes it sends back.
inline std::string roundtrip(FifoPeer& peer, const std::string& bytes, size_t want, int ms = 5000) {
  if (write(peer.tokr, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return "";
  return readn(peer.fromkr, want, ms);
}

// The far end of a serial MIDI cable: a pty whose slave side the run opens as its COM port.
struct SerialPeer {
  SerialPeer() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    path = ttyname(slave);
  }
  ~SerialPeer() {
    close(master);
    close(slave);
  }
  SerialPeer(const SerialPeer&) = delete;
  SerialPeer& operator=(const SerialPeer&) = delete;
  Env env() const { return {{"COM", "1"}, {"KEYRELAY_COM1", "tty:" + path}}; }
  std::string roundtrip(const std::string& bytes, size_t want, int ms = 5000) {
    if (write(master, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return "";
    return readn(master, want, ms);
  }
  int master = -1, slave = -1;
  std::string path;
};
