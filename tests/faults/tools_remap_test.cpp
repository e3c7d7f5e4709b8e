// smfremap killed at every system call of its copy in turn: OUT is the old file or the new
// one, whole, and the next copy to OUT leaves nothing beside it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/faults/app_run.h"
#include "tests/support/testfiles.h"

namespace {

// smfremap in.mid out.mid --drop 2 in dir, stopped for a tracer at its exec when traced.
pid_t startremap(const std::string& dir, bool traced) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (traced) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execl(SMFREMAP_BIN, SMFREMAP_BIN, "in.mid", "out.mid", "--drop", "2", nullptr);
    _exit(127);
  }
  return pid;
}

TEST(ToolsFaults, RemapKilledAtAnyCallLeavesOutWholeAndNothingBeside) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the tracer reads x86-64 registers";
#else
  TempDir d;
  // Channels 1 and 2, a note each.
  const std::string in("MThd\0\0\0\x06\0\x00\0\x01\0\x60"
                       "MTrk\0\0\0\x14"
                       "\x00\x90\x3C\x40\x00\x91\x3E\x40\x10\x80\x3C\x00\x00\x81\x3E\x00"
                       "\x00\xFF\x2F\x00",
                       42);
  std::ofstream(d / "in.mid", std::ios::binary) << in;
  const std::string old = "old";
  std::ofstream(d / "out.mid") << old;
  ASSERT_EQ(apprun::wait(startremap(d.path(), false)), 0);
  const std::string copy = readfile(d / "out.mid");
  ASSERT_NE(copy, old);
  int kills = 0;
  for (int k = 0; k < 200; k++) {
    std::ofstream(d / "out.mid") << old;
    pid_t pid = startremap(d.path(), true);
    ASSERT_GT(pid, 0);
    apprun::Traced t = apprun::killatcall(pid, "out.mid", k);
    if (t == apprun::Untraceable) GTEST_SKIP() << "no tracing allowed here";
    ASSERT_NE(t, apprun::TimedOut) << "at call " << k;
    std::string now = readfile(d / "out.mid");
    EXPECT_TRUE(now == old || now == copy) << "killed at call " << k;
    if (t == apprun::Ended) break;
    kills++;
  }
  EXPECT_GT(kills, 5) << "the copy was never reached";
  ASSERT_EQ(apprun::wait(startremap(d.path(), false)), 0);
  EXPECT_EQ(readfile(d / "out.mid"), copy);
  EXPECT_EQ(dirnames(d.path()), (std::vector<std::string>{"in.mid", "out.mid"}));
#endif
}

}  // namespace
