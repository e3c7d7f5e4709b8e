// Whole-process figures for the live echo through the MPU-401 and a FIFO pair:
//   latency   from a note message written into the FIFO to its echo read back, 10,000 times,
//             for keyrelay and for a minimal read-and-write loop in C (the baseline);
//   throughput  echoed bytes per second for a stream written as fast as keyrelay takes it;
//   idle CPU  over 10 s of a run with nothing to do.
// The programs run at the same time and take turns, a round of messages each, so that a load
// that comes and goes on a shared machine falls on all of them alike. With a second keyrelay
// (another build, e.g. before a change), both are measured in the same run and printed side
// by side. keyrelay runs at normal priority, as the C loop does, unless KEYRELAY_REALTIME is
// set.
// With --load, the latency under a loaded machine instead: one busy loop per CPU at normal
// priority, started and ended here, while four programs take turns: keyrelay at normal
// priority (KEYRELAY_REALTIME=0), the C loop at normal priority, keyrelay at real-time
// priority (KEYRELAY_REALTIME=on) and the C loop at the same SCHED_FIFO priority; median, p99
// and p99.9 of each, and each one's throughput under the same load. This program itself runs
// at a real-time priority above theirs where it may, so that what it measures is theirs.
// Usage: bench_echo_live [--json] KEYRELAY ECHO_BASELINE [idle seconds [OTHER_KEYRELAY]]
//        bench_echo_live [--json] --load KEYRELAY ECHO_BASELINE
//   --json   the figures as one JSON object instead of the text table (for bench/run-all);
//   idle 0   no idle figure.
#include <fcntl.h>
#include <sched.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "readn.h"

namespace {

int64_t nowns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// keyrelay's own real-time priority (platform/machine/realtime.h), given to the C loop for a
// fair turn; this program measures from above it.
constexpr int kRtPriority = 4;
constexpr int kBenchPriority = kRtPriority + 10;

int setpolicy(int policy, int priority) {
  sched_param p{};
  p.sched_priority = priority;
  return sched_setscheduler(0, policy, &p) == 0;
}

struct Proc {
  pid_t pid = -1;
  int keys = -1;  // keyrelay's stdin
  int tokr = -1, fromkr = -1;
  std::string dir;
  bool keyrelay = false;  // ends on Esc; the baseline is ended with a signal
};

// How a program is run: keyrelay's KEYRELAY_REALTIME (null: as the environment has it), the
// C loop's priority (0: normal).
struct How {
  const char* realtime = nullptr;
  int fifo = 0;
};

Proc start(const std::vector<std::string>& argv, bool keyrelay, How how = {}) {
  Proc p;
  p.keyrelay = keyrelay;
  char tmpl[] = "/tmp/krbenchXXXXXX";
  p.dir = mkdtemp(tmpl);
  std::string in = p.dir + "/in", out = p.dir + "/out";
  mkfifo(in.c_str(), 0600);
  mkfifo(out.c_str(), 0600);
  p.tokr = open(in.c_str(), O_RDWR);
  p.fromkr = open(out.c_str(), O_RDWR | O_NONBLOCK);
  int keys[2];
  if (pipe(keys) != 0) std::exit(1);
  p.pid = fork();
  if (p.pid == 0) {
    dup2(keys[0], 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (chdir(p.dir.c_str()) != 0) _exit(127);
    for (const char* v : {"COM", "MPU", "BLASTER", "KEYRELAY_SB", "DISPLAY"}) unsetenv(v);
    setenv("KEYRELAY_VIDEO", "none", 1);
    setenv("KEYRELAY_MPU", ("fifo:in=" + in + ",out=" + out).c_str(), 1);
    if (how.realtime) setenv("KEYRELAY_REALTIME", how.realtime, 1);
    // Not this program's own priority: each runs as it is told.
    if (how.fifo ? !setpolicy(SCHED_FIFO, how.fifo) : !setpolicy(SCHED_OTHER, 0)) _exit(126);
    std::vector<std::string> args = argv;
    if (!keyrelay) args.insert(args.end(), {in, out});
    std::vector<char*> a;
    for (auto& s : args) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
  }
  close(keys[0]);
  p.keys = keys[1];
  return p;
}

void stop(Proc& p) {
  if (p.keyrelay) {
    [[maybe_unused]] ssize_t w = write(p.keys, "\x1b", 1);
  } else {
    kill(p.pid, SIGTERM);
  }
  for (int i = 0; i < 200; i++) {
    if (waitpid(p.pid, nullptr, WNOHANG) == p.pid) {
      p.pid = -1;
      break;
    }
    usleep(10000);
  }
  if (p.pid > 0) {
    kill(p.pid, SIGKILL);
    waitpid(p.pid, nullptr, 0);
  }
  close(p.keys);
  close(p.tokr);
  close(p.fromkr);
  std::string cmd = "rm -rf '" + p.dir + "'";
  [[maybe_unused]] int r = std::system(cmd.c_str());
}

void drain(int fd, int quietms) {
  uint8_t buf[4096];
  while (readn(fd, buf, sizeof buf, quietms) > 0) {
  }
}

struct Figures {
  double median_us, p99_us, p999_us;
};

// Appends the round-trip times of `messages` note messages; false if an echo did not come.
bool latency(Proc& p, int messages, std::vector<int64_t>& t) {
  for (int i = 0; i < messages; i++) {
    uint8_t msg[3] = {uint8_t(i & 1 ? 0x80 : 0x90), uint8_t(36 + i % 48), 0};
    uint8_t back[3];
    int64_t t0 = nowns();
    if (write(p.tokr, msg, 3) != 3) return false;
    if (readn(p.fromkr, back, 3, 1000) != 3) {
      std::fprintf(stderr, "no echo for message %d\n", i);
      return false;
    }
    t.push_back(nowns() - t0);
  }
  return true;
}

Figures percentiles(std::vector<int64_t> t) {
  std::sort(t.begin(), t.end());
  if (t.empty()) return {0, 0, 0};
  return {t[t.size() / 2] / 1000.0, t[t.size() * 99 / 100] / 1000.0,
          t[t.size() * 999 / 1000] / 1000.0};
}

double throughput(Proc& p, size_t bytes) {
  std::vector<uint8_t> s;
  for (size_t i = 0; s.size() < bytes; i++)
    s.insert(s.end(), {uint8_t(0x90 | (i % 16)), uint8_t(i % 128), uint8_t(1 + i % 127)});
  int64_t t0 = nowns();
  std::thread writer([&] {
    size_t off = 0;
    int64_t give_up = nowns() + 5000000000LL;
    while (off < s.size() && nowns() < give_up) {
      pollfd pf{p.tokr, POLLOUT, 0};
      if (poll(&pf, 1, 100) <= 0) continue;
      ssize_t w = write(p.tokr, s.data() + off, std::min<size_t>(512, s.size() - off));
      if (w > 0) off += size_t(w);
    }
  });
  std::vector<uint8_t> back(s.size());
  size_t got = readn(p.fromkr, back.data(), back.size(), 2000);
  int64_t t1 = nowns();
  writer.join();
  if (got != s.size()) std::fprintf(stderr, "echoed %zu of %zu bytes\n", got, s.size());
  return double(got) / ((t1 - t0) / 1e9);
}

double cpupercent(pid_t pid, int seconds) {
  auto ticks = [pid] {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "r");
    if (!f) return 0L;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    long utime = 0, stime = 0;
    // Fields after the command: state ppid pgrp session tty tpgid flags minflt cminflt
    // majflt cmajflt utime stime.
    std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime);
    return utime + stime;
  };
  long a = ticks();
  int64_t t0 = nowns();
  if (seconds <= 0) return 0.0;
  sleep(unsigned(seconds));
  long b = ticks();
  double wall = (nowns() - t0) / 1e9;
  return 100.0 * double(b - a) / double(sysconf(_SC_CLK_TCK)) / wall;
}

struct Run {
  Figures lat;
  double bytespersec, cpu;
};

// One busy loop per CPU at normal priority; they end with this program.
std::vector<pid_t> startload() {
  std::vector<pid_t> busy;
  for (long i = 0; i < sysconf(_SC_NPROCESSORS_ONLN); i++) {
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setpolicy(SCHED_OTHER, 0);
      volatile unsigned n = 0;
      for (;;) n = n + 1u;
    }
    if (pid > 0) busy.push_back(pid);
  }
  return busy;
}

void endload(std::vector<pid_t>& busy) {
  for (pid_t pid : busy) kill(pid, SIGKILL);
  for (pid_t pid : busy) waitpid(pid, nullptr, 0);
  busy.clear();
}

int loadmain(bool json, const char* krpath, const char* basepath) {
  const int kMessages = 10000, kRounds = 20;
  struct Subject {
    const char* key;
    const char* what;
    Proc p;
    std::vector<int64_t> t;
    Run run;
  };
  std::vector<Subject> subjects(4);
  subjects[0] = {"keyrelay", "keyrelay, normal priority", start({krpath}, true, {"0", 0}), {}, {}};
  subjects[1] = {"baseline", "C loop, normal priority", start({basepath}, false), {}, {}};
  subjects[2] = {"keyrelay_rt", "keyrelay, real-time priority", start({krpath}, true, {"on", 0}),
                 {}, {}};
  subjects[3] = {"baseline_rt", "C loop, the same SCHED_FIFO",
                 start({basepath}, false, {nullptr, kRtPriority}), {}, {}};
  for (Subject& s : subjects)
    if (s.p.keyrelay) drain(s.p.fromkr, 300);  // the 16 voices
  usleep(100000);
  // Before this program's own priority: the loops run at normal priority.
  std::vector<pid_t> busy = startload();
  bool above = setpolicy(SCHED_FIFO, kBenchPriority);
  usleep(200000);  // the loops spread over the CPUs
  bool ok = true;
  for (int r = 0; r < kRounds && ok; r++)
    for (Subject& s : subjects)
      if (!(ok = latency(s.p, kMessages / kRounds, s.t))) break;
  if (ok)
    for (Subject& s : subjects) {
      s.run.lat = percentiles(s.t);
      s.run.bytespersec = throughput(s.p, 1 << 20);
      drain(s.p.fromkr, 100);
    }
  setpolicy(SCHED_OTHER, 0);
  endload(busy);
  for (Subject& s : subjects) stop(s.p);
  if (!ok) return 1;

  int cpus = int(sysconf(_SC_NPROCESSORS_ONLN));
  if (json) {
    std::printf("{\"messages\": %d, \"busy_loops\": %d, \"measured_from_above\": %s", kMessages,
                cpus, above ? "true" : "false");
    for (const Subject& s : subjects)
      std::printf(",\n \"%s\": {\"median_us\": %.2f, \"p99_us\": %.2f, \"p999_us\": %.2f, "
                  "\"bytes_per_s\": %.0f}",
                  s.key, s.run.lat.median_us, s.run.lat.p99_us, s.run.lat.p999_us,
                  s.run.bytespersec);
    std::printf("}\n");
    return 0;
  }
  std::printf("echo latency under %d busy loops, %d note messages each (us)%s\n", cpus, kMessages,
              above ? "" : " (measured at normal priority)");
  std::printf("                                  median      p99    p99.9   throughput\n");
  for (const Subject& s : subjects)
    std::printf("  %-30s %8.1f %8.1f %8.1f   %.0f B/s\n", s.what, s.run.lat.median_us,
                s.run.lat.p99_us, s.run.lat.p999_us, s.run.bytespersec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = argc > 1 && std::strcmp(argv[1], "--json") == 0;
  if (json) argv++, argc--;
  if (argc == 4 && std::strcmp(argv[1], "--load") == 0) {
    char krpath[PATH_MAX], basepath[PATH_MAX];
    if (!realpath(argv[2], krpath) || !realpath(argv[3], basepath)) {
      std::fprintf(stderr, "cannot find the programs\n");
      return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    return loadmain(json, krpath, basepath);
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s [--json] KEYRELAY ECHO_BASELINE [idle seconds [OTHER_KEYRELAY]]\n"
                 "       %s [--json] --load KEYRELAY ECHO_BASELINE\n",
                 argv[0], argv[0]);
    return 2;
  }
  int idle = argc > 3 ? std::atoi(argv[3]) : 10;
  // The programs run in a folder of their own.
  char krpath[PATH_MAX], basepath[PATH_MAX], otherpath[PATH_MAX];
  if (!realpath(argv[1], krpath) || !realpath(argv[2], basepath) ||
      (argc > 4 && !realpath(argv[4], otherpath))) {
    std::fprintf(stderr, "cannot find the programs\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int kMessages = 10000, kRounds = 10;

  // All of them run at once and take turns, a round of messages each, so that they meet the
  // same load on a shared machine; the latency figures are over all rounds.
  std::vector<std::string> paths = {basepath, krpath};
  if (argc > 4) paths.push_back(otherpath);
  std::vector<Proc> procs;
  // Like with like: keyrelay at normal priority as the C loop is, unless told otherwise.
  How how{std::getenv("KEYRELAY_REALTIME") ? nullptr : "0", 0};
  for (size_t k = 0; k < paths.size(); k++) procs.push_back(start({paths[k]}, k > 0, how));
  for (size_t k = 1; k < procs.size(); k++) drain(procs[k].fromkr, 300);  // the 16 voices
  usleep(100000);
  std::vector<std::vector<int64_t>> times(procs.size());
  for (int r = 0; r < kRounds; r++)
    for (size_t k = 0; k < procs.size(); k++)
      if (!latency(procs[k], kMessages / kRounds, times[k])) {
        for (Proc& p : procs) stop(p);
        return 1;
      }
  std::vector<Run> runs(procs.size());
  for (size_t k = 0; k < procs.size(); k++) {
    runs[k].lat = percentiles(times[k]);
    runs[k].bytespersec = throughput(procs[k], 1 << 20);
    drain(procs[k].fromkr, 100);
  }
  for (size_t k = 1; k < procs.size(); k++) runs[k].cpu = cpupercent(procs[k].pid, idle);
  for (Proc& p : procs) stop(p);
  Figures fb = runs[0].lat;
  double tb = runs[0].bytespersec;
  Run kr = runs[1], other = argc > 4 ? runs[2] : Run{};

  if (json) {
    std::printf("{\"messages\": %d, \"idle_seconds\": %d,\n", kMessages, idle);
    std::printf(" \"baseline\": {\"median_us\": %.2f, \"p99_us\": %.2f, \"bytes_per_s\": %.0f},\n",
                fb.median_us, fb.p99_us, tb);
    auto put = [](const char* name, const Run& r, bool last) {
      std::printf(" \"%s\": {\"median_us\": %.2f, \"p99_us\": %.2f, \"bytes_per_s\": %.0f, "
                  "\"idle_cpu_percent\": %.3f}%s\n",
                  name, r.lat.median_us, r.lat.p99_us, r.bytespersec, r.cpu, last ? "}" : ",");
    };
    if (argc > 4) put("other", other, false);
    put("keyrelay", kr, true);
    return 0;
  }

  std::printf("echo latency over %d note messages (us)   median     p99\n", kMessages);
  std::printf("  baseline (read/write loop in C)       %8.1f %8.1f\n", fb.median_us, fb.p99_us);
  if (argc > 4)
    std::printf("  other keyrelay                        %8.1f %8.1f\n", other.lat.median_us,
                other.lat.p99_us);
  std::printf("  keyrelay                              %8.1f %8.1f\n", kr.lat.median_us,
              kr.lat.p99_us);
  std::printf("  added by keyrelay                     %8.1f %8.1f\n",
              kr.lat.median_us - fb.median_us, kr.lat.p99_us - fb.p99_us);
  std::printf("echo throughput, no window: keyrelay %.0f B/s, baseline %.0f B/s\n",
              kr.bytespersec, tb);
  if (argc > 4) std::printf("                       other keyrelay %.0f B/s\n", other.bytespersec);
  std::printf("idle CPU over %d s: %.2f %%\n", idle, kr.cpu);
  if (argc > 4) std::printf("      other keyrelay: %.2f %%\n", other.cpu);
  return 0;
}
