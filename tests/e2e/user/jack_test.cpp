// The sequencer link against a real JACK server: the test runs its own jackd on the dummy
// backend under the tests' server name, with jack_midiseq playing notes and jack_midi_dump
// listening, and stops every process it started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/jackprogram.h"
#include "tests/support/jackturn.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

// jack_lsp's answer (ports, with their properties and connections), empty while no server.
std::string ports(const std::string& server) {
  RunOptions o;
  o.env = {{"JACK_DEFAULT_SERVER", server}};
  // Never cut short: jackd dies of the broken pipe of a client killed while it talks.
  o.timeoutms = 15000;
  RunResult r = runprog("/usr/bin/jack_lsp", {"-p"}, o);
  return r.exitcode == 0 ? r.out : "";
}

// How long a JACK server, its clients and their connections may take on a loaded machine, and
// how often to look: each look runs jack_lsp or reads a log.
constexpr int kJackMs = 20000, kJackPollMs = 20;

void connect(const std::string& server, const std::string& from, const std::string& to) {
  RunOptions o;
  o.env = {{"JACK_DEFAULT_SERVER", server}};
  RunResult r = runprog("/usr/bin/jack_connect", {from, to}, o);
  EXPECT_EQ(r.exitcode, 0) << from << " -> " << to << ": " << r.err;
}

// The port of keyrelay's whose jack_lsp -p entry shows the property ("input" or "output"),
// other than those of the earlier listing: a client of a run that ended may linger a while on
// a loaded server, its ports still connected.
std::string keyrelayport(const std::string& lsp, const std::string& property,
                         const std::string& earlier = "") {
  size_t pos = 0;
  while ((pos = lsp.find("keyrelay", pos)) != std::string::npos) {
    size_t eol = lsp.find('\n', pos);
    std::string name = lsp.substr(pos, eol - pos);
    size_t propeol = lsp.find('\n', eol + 1);
    std::string props = lsp.substr(eol + 1, propeol - eol - 1);
    if (props.find("properties: " + property) != std::string::npos &&
        earlier.find(name + "\n") == std::string::npos)
      return name;
    pos = eol;
  }
  return "";
}

TEST(UserJack, EchoesOnJoinedPortsAndOnItsOwn) {
  if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "jackd is not installed";
  JackTurn turn;  // held until the server below is gone
  TempDir d;
  std::string server = kTestJackServer;
  // Declared before the server, so gone after it: its clients' semaphores.
  struct SemsGone {
    std::string server;
    ~SemsGone() { dropjacksems(server); }
  } sems{server};
  JackProgram jackd({"jackd", "--no-realtime", "--sync", "-t", "10000", "-n", server, "-d",
                     "dummy", "-r", "48000", "-p", "256"},
                server, d / "jackd.log");
  ASSERT_TRUE(waituntil([&] { return !ports(server).empty(); }, kJackMs, kJackPollMs))
      << readfile(d / "jackd.log");
  // A C4 every quarter second, and a monitor that prints every event it gets.
  JackProgram seq({"jack_midiseq", "kr_seq", "12000", "0", "60", "4000"}, server, d / "seq.log");
  JackProgram dump({"jack_midi_dump", "kr_dump"}, server, d / "dump.log");
  ASSERT_TRUE(waituntil([&] {
    std::string p = ports(server);
    return p.find("kr_seq:out") != std::string::npos &&
           p.find("kr_dump:input") != std::string::npos;
  }, kJackMs, kJackPollMs));

  // Existing ports chosen by a part of their name: keyrelay connects itself, so the monitor
  // sees the set-up as well.
  {
    LiveRun run({}, {{"KEYRELAY_MPU", "seq:jack,in=kr_seq,out=kr_dump"},
                     {"JACK_DEFAULT_SERVER", server}},
                d.path());
    const std::string lastvoice = "cf 00";
    EXPECT_TRUE(waituntil([&] {
      std::string got = readfile(d / "dump.log");
      size_t v = got.find(lastvoice);
      return v != std::string::npos && got.find("90 3c 40", v) != std::string::npos &&
             got.find("80 3c 00", v) != std::string::npos;
    }, kJackMs, kJackPollMs)) << readfile(d / "dump.log");
    std::string got = readfile(d / "dump.log");
    EXPECT_NE(got.find("b0 00 00"), std::string::npos);
    EXPECT_NE(got.find("b9 20 00"), std::string::npos);
    run.type("\x1b");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(readfile(d / "stderr"), "");
  }

  // Virtual ports named keyrelay, connected from outside.
  {
    const std::string earlier = ports(server);
    LiveRun run({}, {{"KEYRELAY_MPU", "seq:jack"}, {"JACK_DEFAULT_SERVER", server}}, d.path());
    std::string in, out;
    ASSERT_TRUE(waituntil([&] {
      std::string p = ports(server);
      in = keyrelayport(p, "input", earlier);
      out = keyrelayport(p, "output", earlier);
      return !in.empty() && !out.empty();
    }, kJackMs, kJackPollMs)) << ports(server);
    size_t before = readfile(d / "dump.log").size();
    connect(server, "kr_seq:out", in);
    connect(server, out, "kr_dump:input");
    EXPECT_TRUE(waituntil([&] {
      return readfile(d / "dump.log").find("90 3c 40", before) != std::string::npos;
    }, kJackMs, kJackPollMs)) << readfile(d / "dump.log").substr(before);
    run.type("\x1b");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(readfile(d / "stderr"), "");
  }
  EXPECT_TRUE(jackd.running());
}

}  // namespace
