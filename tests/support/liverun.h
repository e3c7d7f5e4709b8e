// keyrelay running in the background while a test plays MIDI at it: stdin stays a pipe the
// test types keys into, stdout and stderr are collected, and the process is always reaped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/launch.h"
#include "tests/support/runprog.h"

class LiveRun {
 public:
  // beforeexec: run in the child just before keyrelay starts (see Launch).
  LiveRun(const std::vector<std::string>& args, const Env& env, const std::string& cwd,
          std::function<void()> beforeexec = {}) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    Launch l;
    l.args = args;
    l.env = {{"KEYRELAY_VIDEO", "none"}};
    l.env.insert(l.env.end(), env.begin(), env.end());
    l.cwd = cwd;
    l.beforeexec = std::move(beforeexec);
    l.in.fd = in[0];
    l.out.file = cwd + "/stdout";
    l.err.file = cwd + "/stderr";
    run_.start(l);
    close(in[0]);
    keys_ = in[1];
    outpath_ = l.out.file;
  }
  ~LiveRun() {
    run_.end();
    if (keys_ >= 0) close(keys_);
  }
  void type(const std::string& keys) {
    [[maybe_unused]] ssize_t w = write(keys_, keys.data(), keys.size());
  }
  // Ends the keyboard pipe: the program sees the end of its stdin.
  void closekeys() {
    if (keys_ >= 0) close(keys_);
    keys_ = -1;
  }
  // Waits until the run is set up and reading: it beeps (BEL on stdout) just before it opens
  // the port. False when it did not come within ms, or the program ended first.
  bool waitready(int ms = 10000) {
    bool ended = false;
    return waituntil(
               [&] {
                 if (readfile(outpath_).find('\a') != std::string::npos) return true;
                 return ended = run_.exited();
               },
               ms) &&
           !ended;
  }
  void signal(int sig) { run_.signal(sig); }
  // Waits for the exit; -1 when it did not come within ms (the run is killed when it goes).
  int wait(int ms = 3000) { return run_.wait(ms); }
  pid_t pid() const { return run_.pid(); }

 private:
  std::string outpath_;
  Child run_;
  int keys_ = -1;
};

// Reads from fd until want bytes came or the time is up; then a short while longer, so that
// bytes that should not come have their chance to show.
inline std::string readbytes(int fd, size_t want, int ms = 3000, int extra = 100) {
  std::string got;
  long long end = monotonicms() + ms;
  bool full = false;
  while (monotonicms() < end) {
    pollfd p{fd, POLLIN, 0};
    int wait = int(end - monotonicms());
    if (poll(&p, 1, wait > 0 ? wait : 0) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, size_t(n));
    if (!full && got.size() >= want) {
      full = true;
      end = monotonicms() + extra;
    }
  }
  return got;
}

// The far end of a FIFO pair: the test writes into "in" and reads keyrelay's output from
// "out". Both are opened for reading and writing, so neither side waits for the other.
struct FifoPeer {
  explicit FifoPeer(const TempDir& d) : in(d / "in"), out(d / "out") {
    mkfifo(in.c_str(), 0600);
    mkfifo(out.c_str(), 0600);
    tokr = open(in.c_str(), O_RDWR | O_CLOEXEC);
    fromkr = open(out.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  }
  ~FifoPeer() {
    close(tokr);
    close(fromkr);
  }
  FifoPeer(const FifoPeer&) = delete;
  FifoPeer& operator=(const FifoPeer&) = delete;
  std::string spec() const { return "fifo:in=" + in + ",out=" + out; }
  // Sends bytes to keyrelay and waits until it has echoed want bytes back; returns them.
  std::string roundtrip(const std::string& bytes, size_t want, int ms = 5000) {
    if (write(tokr, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return "";
    return readbytes(fromkr, want, ms, 0);
  }
  std::string in, out;
  int tokr, fromkr;
};

// A synthesiser at the FIFO's far end for a test that does not look at the echo: it takes
// what comes, as a peer that keeps up does, so that nothing waits for it.
class EchoTaker {
 public:
  explicit EchoTaker(int fd) : fd_(fd), thread_([this] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      while (read(fd_, buf, sizeof buf) > 0) {
      }
    }
  }) {}
  ~EchoTaker() {
    stop_ = true;
    thread_.join();
  }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
