// keyrelay running in the background while a test plays MIDI at it: stdin stays a pipe the
// test types keys into, stdout and stderr are collected, and the process is always reaped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/runprog.h"

inline long long monotonicms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// The variables that choose a machine's MIDI, cleared for every run unless given.
inline const char* const kMachineVars[] = {
    "COM",           "MPU",           "BLASTER",       "KEYRELAY_MPU", "KEYRELAY_SB",
    "KEYRELAY_COM1", "KEYRELAY_COM2", "KEYRELAY_COM3", "KEYRELAY_COM4", "DISPLAY"};

// In a forked child: the environment given on top of this one, then keyrelay with args.
// Returns only when the exec failed, with the child ended.
[[noreturn]] inline void execkeyrelay(const std::vector<std::string>& args,
                                      const std::vector<std::pair<std::string, std::string>>& env) {
  for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(KEYRELAY_BIN)};
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(KEYRELAY_BIN, argv.data());
  _exit(127);
}

class LiveRun {
 public:
  LiveRun(const std::vector<std::string>& args,
          const std::vector<std::pair<std::string, std::string>>& env, const std::string& cwd) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    std::string outpath = cwd + "/stdout", errpath = cwd + "/stderr";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      int o = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      for (const char* v : kMachineVars) unsetenv(v);
      setenv("KEYRELAY_VIDEO", "none", 1);
      execkeyrelay(args, env);
    }
    close(in[0]);
    keys_ = in[1];
    outpath_ = outpath;
  }
  ~LiveRun() {
    if (pid_ > 0 && exitcode_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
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
    for (long long end = monotonicms() + ms; monotonicms() < end; usleep(2000)) {
      if (readfile(outpath_).find('\a') != std::string::npos) return true;
      if (exited()) return false;
    }
    return false;
  }
  void signal(int sig) { kill(pid_, sig); }
  // Waits for the exit; -1 when it had to be killed.
  int wait(int ms = 3000) {
    long long end = monotonicms() + ms;
    while (!exited() && monotonicms() < end) usleep(2000);
    return exitcode_;
  }
  pid_t pid() const { return pid_; }

 private:
  bool exited() {
    int st;
    if (exitcode_ < 0 && waitpid(pid_, &st, WNOHANG) == pid_)
      exitcode_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return exitcode_ >= 0;
  }

  std::string outpath_;
  pid_t pid_ = -1;
  int keys_ = -1;
  int exitcode_ = -1;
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
