// The latency of the live echo through the MPU-401 and a FIFO pair while every note is drawn:
// keyrelay headless (KEYRELAY_VIDEO=none, the frame only in memory) against keyrelay with its
// window open on an Xvfb of its own, with a read-and-write loop in C as the baseline that both
// are measured against. Each iteration is one note message written into the FIFO and its echo
// read back. Counters: median and 99th percentile (us); for keyrelay what it adds to the
// baseline's (whose own figures vary by several us from run to run on a busy machine); for the
// window run, its median over the last headless run's. Targets: with the window, the median
// within 2x of headless and the 99th percentile under 1 ms.
// Usage: bench_echo_window [--benchmark_repetitions=5]   (needs Xvfb on the PATH)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "readn.h"

namespace {

constexpr int kMessages = 10000;

int64_t nowns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// An X server for the window runs, started on first use and stopped at exit.
struct Xserver {
  pid_t pid = -1;
  std::string display;
  Xserver() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0), dup2(null, 1), dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string n;
    char c;
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') n += c;
    close(fds[0]);
    if (!n.empty()) display = ":" + n;
  }
  ~Xserver() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

const std::string& xdisplay() {
  static Xserver x;
  return x.display;
}

// One echoing process behind a FIFO pair in a folder of its own.
struct Echoer {
  pid_t pid = -1;
  int tokr = -1, fromkr = -1, keys = -1;
  std::string dir;

  // window: "" for the baseline, "none" or a display for keyrelay.
  Echoer(const std::string& program, const std::string& window) {
    char tmpl[] = "/tmp/krechoXXXXXX";
    dir = mkdtemp(tmpl);
    std::string in = dir + "/in", out = dir + "/out";
    mkfifo(in.c_str(), 0600);
    mkfifo(out.c_str(), 0600);
    tokr = open(in.c_str(), O_RDWR);
    fromkr = open(out.c_str(), O_RDWR | O_NONBLOCK);
    int k[2];
    if (pipe(k) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(k[0], 0);
      int o = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      if (chdir(dir.c_str()) != 0) _exit(127);
      for (const char* v : {"COM", "MPU", "BLASTER", "KEYRELAY_SB", "DISPLAY", "WAYLAND_DISPLAY",
                            "SDL_VIDEODRIVER", "KEYRELAY_SCREENSHOT", "KEYRELAY_RECORD"})
        unsetenv(v);
      setenv("KEYRELAY_MPU", ("fifo:in=" + in + ",out=" + out).c_str(), 1);
      // At the C loop's priority, so the two compare like for like.
      if (!std::getenv("KEYRELAY_REALTIME")) setenv("KEYRELAY_REALTIME", "0", 1);
      if (window == "none") {
        setenv("KEYRELAY_VIDEO", "none", 1);
      } else if (!window.empty()) {
        setenv("KEYRELAY_VIDEO", "window", 1);
        setenv("DISPLAY", window.c_str(), 1);
      }
      if (window.empty())
        execl(program.c_str(), program.c_str(), in.c_str(), out.c_str(), nullptr);
      else
        execl(program.c_str(), program.c_str(), nullptr);
      _exit(127);
    }
    close(k[0]);
    keys = k[1];
  }
  ~Echoer() {
    [[maybe_unused]] ssize_t w = write(keys, "\x1b", 1);
    for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) != pid; i++) usleep(10000);
    if (kill(pid, 0) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(keys), close(tokr), close(fromkr);
    [[maybe_unused]] int r = std::system(("rm -rf '" + dir + "'").c_str());
  }
  // keyrelay beeps when it is set up; what it sent before (the voices) is read away.
  bool waitready() {
    for (int i = 0; i < 1000; i++) {
      if (slurp(dir + "/stdout").find('\a') != std::string::npos) {
        uint8_t voices[128];
        return readn(voices, sizeof voices, 2000) == sizeof voices;
      }
      usleep(10000);
    }
    return false;
  }
  size_t readn(uint8_t* buf, size_t n, int timeoutms) { return ::readn(fromkr, buf, n, timeoutms); }
};

std::map<std::string, double> medians, p99s;  // by run, for the added figures

void run(benchmark::State& st, const std::string& name, const std::string& program,
         const std::string& window) {
  if (!window.empty() && window != "none" && window[0] != ':') {
    st.SkipWithError("Xvfb did not start");
    return;
  }
  Echoer e(program, window);
  if (!window.empty() && !e.waitready()) {
    st.SkipWithError("keyrelay did not start");
    return;
  }
  if (window.empty()) usleep(100000);
  std::vector<int64_t> t;
  t.reserve(kMessages);
  int i = 0;
  for (auto _ : st) {
    // Note on and off in turn, over all channels and visible notes: every one is drawn.
    uint8_t msg[3] = {uint8_t((i & 1 ? 0x80 : 0x90) | (i / 2) % 16), uint8_t(36 + (i / 2) % 48),
                      0x64};
    uint8_t back[3];
    int64_t t0 = nowns();
    if (write(e.tokr, msg, 3) != 3 || e.readn(back, 3, 1000) != 3) {
      st.SkipWithError("no echo");
      return;
    }
    int64_t dt = nowns() - t0;
    st.SetIterationTime(double(dt) / 1e9);
    t.push_back(dt);
    i++;
  }
  std::sort(t.begin(), t.end());
  double median = t[t.size() / 2] / 1000.0, p99 = t[t.size() * 99 / 100] / 1000.0;
  medians[name] = median;
  p99s[name] = p99;
  st.counters["median_us"] = median;
  st.counters["p99_us"] = p99;
  if (name != "baseline" && medians.count("baseline")) {
    st.counters["added_median_us"] = median - medians["baseline"];
    st.counters["added_p99_us"] = p99 - p99s["baseline"];
  }
  if (name == "window" && medians.count("headless"))
    st.counters["median_vs_headless"] = median / medians["headless"];
}

void BM_echo_baseline(benchmark::State& st) { run(st, "baseline", ECHO_BASELINE, ""); }
void BM_echo_headless(benchmark::State& st) { run(st, "headless", KEYRELAY_BIN, "none"); }
void BM_echo_window(benchmark::State& st) {
  run(st, "window", KEYRELAY_BIN, xdisplay().empty() ? "no Xvfb" : xdisplay());
}

BENCHMARK(BM_echo_baseline)->Iterations(kMessages)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_echo_headless)->Iterations(kMessages)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_echo_window)->Iterations(kMessages)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
