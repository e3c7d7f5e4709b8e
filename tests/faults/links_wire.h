// What the link fault cases share: a peer that feeds notes without end, the far ends of a FIFO
// pair and of a serial line the test can stall, drop or replace, and the figures a run shows
// from outside (its memory, its settings file).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace links {

// The limits the defects are about, with room for a loaded machine.
constexpr double kSlack = 2.5;
constexpr long long kEndMs = 1000;  // from the key or the signal to the exit

// Note messages written into fd as fast as it takes them, from a thread of its own, until the
// object goes. fed() counts the bytes taken.
class Feeder {
 public:
  explicit Feeder(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Feeder() {
    stop_ = true;
    thread_.join();
  }
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;
  size_t fed() const { return fed_; }
  // Waits until at least n bytes were taken; false when that took more than ms.
  bool waitfed(size_t n, int ms = 20000) const {
    return waituntil([&] { return fed_ >= n; }, ms);
  }

 private:
  void run() {
    std::vector<uint8_t> notes;
    for (int i = 0; i < 4096; i++)
      notes.insert(notes.end(), {uint8_t(0x90 | (i % 16)), uint8_t(i % 128), uint8_t(1 + i % 127)});
    size_t at = 0;
    while (!stop_) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = write(fd_, notes.data() + at, notes.size() - at);
      if (n > 0) {
        fed_ += size_t(n);
        at = (at + size_t(n)) % notes.size();
      }
    }
  }
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> fed_{0};
  std::thread thread_;
};

// The far end of a serial line: a pty, found by the program at a path of its own (as a udev
// link names a USB adapter), which a later Line may point at a new pty. The program makes the
// line raw when it opens it.
struct Line {
  explicit Line(const std::string& path) {
    openpty(&master, &slave, name, nullptr, nullptr);
    fcntl(master, F_SETFL, O_NONBLOCK);
    // Not inherited by the program: its copy would keep the line up.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    std::string tmp = path + ".new";
    unlink(tmp.c_str());
    [[maybe_unused]] int r = symlink(name, tmp.c_str());
    rename(tmp.c_str(), path.c_str());
  }
  ~Line() { hangup(); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  // Closes the far end: the line hangs up under the program.
  void hangup() {
    if (master >= 0) close(master), close(slave);
    master = slave = -1;
  }
  int master = -1, slave = -1;
  char name[64] = {};
};

// The resident memory of a process, in KB (VmRSS); -1 when it cannot be read.
inline long vmrsskb(pid_t pid) {
  std::string s = readfile("/proc/" + std::to_string(pid) + "/status");
  size_t at = s.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(s.c_str() + at + 6);
}

// Waits until the file holds want, or ms are over.
inline bool waittext(const std::string& path, const std::string& want, int ms = 10000) {
  return waituntil([&] { return readfile(path).find(want) != std::string::npos; }, ms, 5);
}

}  // namespace links
