// A synthesiser that reads nothing: keyrelay's echo has nowhere to go while a keyboard keeps
// playing, through each card. The run keeps taking the stream, drops what the wire does not
// take (saying so once), and ends at once on Esc or SIGTERM with its settings written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/faults/links_wire.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

using namespace links;

// Far more than the wire and the link's queue hold.
constexpr size_t kFlood = 300000;

struct Wire {
  const char* card;
  // Sets the run's machine up with a peer that never reads; gives the fd to feed notes into
  // and the link's name as reported.
  std::function<int(const TempDir&, std::vector<std::pair<std::string, std::string>>&,
                    std::string&)>
      setup;
};

TEST(StalledReader, EscAndSigtermEndTheRunAtOnce) {
  std::unique_ptr<FifoPeer> fifo;
  std::unique_ptr<Line> line;
  auto fifopeer = [&](const TempDir& d, std::string& name) {
    fifo = std::make_unique<FifoPeer>(d);
    fcntl(fifo->tokr, F_SETFL, O_NONBLOCK);
    name = fifo->spec();
    return fifo->tokr;
  };
  const Wire wires[] = {
      {"MPU-401",
       [&](const TempDir& d, auto& env, std::string& name) {
         int fd = fifopeer(d, name);
         env = {{"KEYRELAY_MPU", name}};
         return fd;
       }},
      {"Sound Blaster",
       [&](const TempDir& d, auto& env, std::string& name) {
         int fd = fifopeer(d, name);
         env = {{"BLASTER", "A220 I5 D1"}, {"KEYRELAY_SB", name}, {"KEYRELAY_MPU", "none"}};
         return fd;
       }},
      {"serial port",
       [&](const TempDir& d, auto& env, std::string& name) {
         line = std::make_unique<Line>(d / "synth");
         name = "tty:" + d / "synth";
         env = {{"COM", "1"}, {"KEYRELAY_COM1", name}, {"KEYRELAY_MPU", "none"}};
         return line->master;
       }},
  };
  for (const Wire& w : wires) {
    for (int sig : {0, SIGTERM}) {
      SCOPED_TRACE(std::string(w.card) + (sig ? ", SIGTERM" : ", Esc"));
      TempDir d;
      std::vector<std::pair<std::string, std::string>> env;
      std::string name;
      int tokr = w.setup(d, env, name);
      LiveRun run({}, env, d.path());
      ASSERT_TRUE(run.waitready());
      {
        Feeder keyboard(tokr);
        EXPECT_TRUE(keyboard.waitfed(kFlood)) << "keyrelay took only " << keyboard.fed() << " bytes";
        long long t0 = monotonicms();
        if (sig)
          run.signal(sig);
        else
          run.type("\x1b");
        int code = run.wait(int(kEndMs * kSlack * 4));
        long long took = monotonicms() - t0;
        EXPECT_EQ(code, 0);
        EXPECT_LT(took, kEndMs * kSlack) << "from the key or signal to the exit";
        std::printf("[ figures  ] %s, %s: exit %lld ms after it, %zu bytes fed\n", w.card,
                    sig ? "SIGTERM" : "Esc", took, keyboard.fed());
      }
      EXPECT_NE(readfile(d / "keyrelay.cfg").find("KeyLayout="), std::string::npos);
      EXPECT_EQ(readfile(d / "stderr"),
                "keyrelay: " + name + ": the output is not being taken; what does not fit is "
                "dropped\n");
      fifo.reset();
      line.reset();
    }
  }
}

}  // namespace
