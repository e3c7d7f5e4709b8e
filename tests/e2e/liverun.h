// keyrelay running in the background while a test plays MIDI at it: stdin stays a pipe the
// test types keys into, stdout and stderr are collected, and the process is always reaped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

inline long long monotonicms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// The variables that choose a machine's MIDI, cleared for every run unless given.
inline const char* const kMachineVars[] = {
    "COM",           "MPU",           "BLASTER",       "KEYRELAY_MPU", "KEYRELAY_SB",
    "KEYRELAY_COM1", "KEYRELAY_COM2", "KEYRELAY_COM3", "KEYRELAY_COM4", "DISPLAY"};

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
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(KEYRELAY_BIN)};
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(KEYRELAY_BIN, argv.data());
      _exit(127);
    }
    close(in[0]);
    keys_ = in[1];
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
  // Waits for the exit; -1 when it had to be killed.
  int wait(int ms = 3000) {
    long long end = monotonicms() + ms;
    while (exitcode_ < 0 && monotonicms() < end) {
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        exitcode_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      usleep(5000);
    }
    return exitcode_;
  }
  pid_t pid() const { return pid_; }

 private:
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
