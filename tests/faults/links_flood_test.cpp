// A stream faster than keyrelay can echo it: its memory stays where it was, whatever the rate,
// since the link stops reading when its input ring is full and the sender waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "tests/faults/links_wire.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

using namespace links;

TEST(Flood, MemoryStaysFlatThroughAHundredMegabytes) {
  const size_t kStream = 100u << 20;
  TempDir d;
  FifoPeer peer(d);
  fcntl(peer.tokr, F_SETFL, O_NONBLOCK);
  LiveRun run({}, {{"KEYRELAY_MPU", peer.spec()}}, d.path());
  ASSERT_TRUE(run.waitready());
  // The synthesiser takes the echo as fast as it comes.
  std::atomic<bool> done{false};
  std::atomic<size_t> echoed{0};
  std::thread synth([&] {
    char buf[65536];
    while (!done) {
      pollfd p{peer.fromkr, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(peer.fromkr, buf, sizeof buf);
      if (n > 0) echoed += size_t(n);
    }
  });
  long before = vmrsskb(run.pid()), peak = before;
  {
    Feeder keyboard(peer.tokr);
    waituntil(
        [&] {
          if (keyboard.fed() >= kStream) return true;
          peak = std::max(peak, vmrsskb(run.pid()));
          return false;
        },
        180000, 20);
    EXPECT_GE(keyboard.fed(), kStream) << "the stream did not get through in time";
    std::printf("[ figures  ] %zu MB fed, %zu MB echoed; VmRSS %ld KB before, %ld KB at most\n",
                keyboard.fed() >> 20, echoed.load() >> 20, before, peak);
  }
  long after = vmrsskb(run.pid());
  run.type("\x1b");
  EXPECT_EQ(run.wait(10000), 0);
  done = true;
  synth.join();
  ASSERT_GT(before, 0);
  EXPECT_LT(peak - before, 8 * 1024) << "memory grew with the stream";
  EXPECT_LT(after - before, 8 * 1024);
  EXPECT_GT(echoed.load(), kStream / 2);
}

}  // namespace
