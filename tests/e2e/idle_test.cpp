// An idle keyrelay sleeps: counted by the kernel, not by the program.
#include <gtest/gtest.h>

#include <dirent.h>
#include <time.h>

#include <fstream>
#include <string>

#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

// Voluntary context switches of all the threads of pid so far: each is a wait that ended.
long wakeups(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long n = 0;
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(tasks + "/" + e->d_name + "/status");
    for (std::string line; std::getline(f, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) n += std::stol(line.substr(24));
  }
  closedir(dir);
  return n;
}

// Headless on a FIFO pair with nothing arriving, keyrelay wakes about once a second. The
// first span may still hold the busy moments after its start, so a few spans are measured;
// a machine under load makes a sleeper wake no more often.
TEST(Idle, AHeadlessRunWithNothingArrivingHardlyWakes) {
  TempDir d;
  FifoPeer peer(d);
  LiveRun run({}, {{"KEYRELAY_MPU", peer.spec()}}, d.path());
  ASSERT_TRUE(run.waitready());
  constexpr long kSpanMs = 2000, kMostPerSpan = 10;
  long fewest = -1;
  for (int span = 0; span < 3 && (fewest < 0 || fewest > kMostPerSpan); span++) {
    long before = wakeups(run.pid());
    timespec t{kSpanMs / 1000, (kSpanMs % 1000) * 1000000L};
    nanosleep(&t, nullptr);
    long n = wakeups(run.pid()) - before;
    ASSERT_GE(before, 0);
    if (fewest < 0 || n < fewest) fewest = n;
  }
  EXPECT_LE(fewest, kMostPerSpan) << "voluntary context switches in " << kSpanMs << " ms";
  run.type("\x1b");
  EXPECT_EQ(run.wait(), 0) << readfile(d / "stderr");
}

}  // namespace
