// The sequencer link against a real JACK server: the test runs its own jackd on the dummy
// backend under the tests' server name, with jack_midiseq playing notes and jack_midi_dump
// listening, and stops every process it started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/jackprogram.h"
#include "tests/support/jackturn.h"
#include "tests/support/livebytes.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"
#include "tests/support/waituntil.h"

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

// Until ok, for as long as JACK may take.
bool waitfor(const std::function<bool()>& ok, int ms = kJackMs) {
  return waituntil(ok, ms, kJackPollMs);
}

// jackd now and then refuses a new client (jack_connect says "cannot connect client, already
// connected?", jack_lsp finds no server) when its notice of the new client to one that is just
// closing (the last jack_lsp) meets a broken pipe: tried again.
void connect(const std::string& server, const std::string& from, const std::string& to) {
  RunOptions o;
  o.env = {{"JACK_DEFAULT_SERVER", server}};
  RunResult r;
  EXPECT_TRUE(waitfor([&] {
    r = runprog("/usr/bin/jack_connect", {from, to}, o);
    return r.exitcode == 0;
  }, 5000)) << from << " -> " << to << ": " << r.err;
}

// The MIDI port of a run's one client ("keyrelay:in" or "keyrelay:out", "keyrelay-NN:..." for a
// second client of that name) whose jack_lsp -p entry shows the property ("input" or
// "output"), other than those of the earlier listing: a client of a run that ended may linger
// a while on a loaded server, its ports still connected.
std::string keyrelayport(const std::string& lsp, const std::string& property,
                         const std::string& earlier = "") {
  std::istringstream in(lsp);
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("keyrelay", 0) == 0 && line.find(':') != std::string::npos) {
      name = line;
      continue;
    }
    if (!name.empty() && line.find("properties: " + property) != std::string::npos &&
        earlier.find(name + "\n") == std::string::npos) {
      const std::string port = name.substr(name.find(':') + 1);
      if (port == "in" || port == "out") return name;
    }
    if (line.rfind("\t", 0) != 0) name.clear();
  }
  return "";
}

// The bytes of jack_midi_dump's event lines ("   0: b0 00 00 control change ..."), from the
// byte offset from of its log on.
std::string dumpbytes(const std::string& log, size_t from = 0) {
  std::string b;
  size_t pos = from;
  while (pos < log.size()) {
    size_t eol = log.find('\n', pos);
    if (eol == std::string::npos) break;  // a line not written whole yet
    std::string line = log.substr(pos, eol - pos);
    pos = eol + 1;
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    for (size_t i = colon + 2; i + 2 <= line.size() && std::isxdigit(line[i]) &&
                               std::isxdigit(line[i + 1]) && (i + 2 == line.size() || line[i + 2] == ' ');
         i += 3)
      b += char(std::stoi(line.substr(i, 2), nullptr, 16));
  }
  return b;
}

const std::string kGmReset = bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
const std::string kNoteOn = bytes({0x90, 0x3C, 0x40});

// The set-up, whole and first, then an echo of jack_midiseq's C4.
bool setupthenecho(const std::string& got, const std::string& setup) {
  return got.size() > setup.size() && got.compare(0, setup.size(), setup) == 0 &&
         got.find(kNoteOn, setup.size()) != std::string::npos;
}

TEST(UserJack, EchoesOnJoinedPortsAndOnItsOwn) {
  if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "jackd is not installed";
  JackTurn turn;  // held until the server below is gone
  TempDir d;
  std::string server = kTestJackServer;
  JackSemsGone sems{server};  // its clients' semaphores, once it is gone
  JackProgram jackd({"jackd", "--no-realtime", "--sync", "-t", "10000", "-n", server, "-d",
                     "dummy", "-r", "48000", "-p", "256"},
                server, d / "jackd.log");
  ASSERT_TRUE(waitfor([&] { return !ports(server).empty(); })) << readfile(d / "jackd.log");
  // A C4 every quarter second, and a monitor that prints every event it gets.
  JackProgram seq({"jack_midiseq", "kr_seq", "12000", "0", "60", "4000"}, server, d / "seq.log");
  JackProgram dump({"jack_midi_dump", "kr_dump"}, server, d / "dump.log");
  ASSERT_TRUE(waitfor([&] {
    std::string p = ports(server);
    return p.find("kr_seq:out") != std::string::npos &&
           p.find("kr_dump:input") != std::string::npos;
  }));

  // Existing ports chosen by a part of their name: keyrelay connects itself, so the monitor
  // sees the set-up as well.
  {
    LiveRun run({}, {{"KEYRELAY_MPU", "seq:jack,in=kr_seq,out=kr_dump"},
                     {"JACK_DEFAULT_SERVER", server}},
                d.path());
    const std::string lastvoice = "cf 00";
    EXPECT_TRUE(waitfor([&] {
      std::string got = readfile(d / "dump.log");
      size_t v = got.find(lastvoice);
      return v != std::string::npos && got.find("90 3c 40", v) != std::string::npos &&
             got.find("80 3c 00", v) != std::string::npos;
    })) << readfile(d / "dump.log");
    std::string got = readfile(d / "dump.log");
    EXPECT_NE(got.find("b0 00 00"), std::string::npos);
    EXPECT_NE(got.find("b9 20 00"), std::string::npos);
    run.type("\x1b");
    EXPECT_EQ(run.wait(), 0);
    // One line for each port joined, and nothing else.
    const std::string said = "keyrelay: seq:jack,in=kr_seq,out=kr_dump: ";
    EXPECT_EQ(readfile(d / "stderr"),
              said + "input: joined kr_seq:out\n" + said + "output: joined kr_dump:input\n");
  }

  // Virtual ports named keyrelay, connected from outside.
  {
    const std::string earlier = ports(server);
    LiveRun run({}, {{"KEYRELAY_MPU", "seq:jack"}, {"JACK_DEFAULT_SERVER", server}}, d.path());
    std::string in, out;
    ASSERT_TRUE(waitfor([&] {
      std::string p = ports(server);
      in = keyrelayport(p, "input", earlier);
      out = keyrelayport(p, "output", earlier);
      return !in.empty() && !out.empty();
    })) << ports(server);
    // One client with the two ports, as a JACK program presents itself; nothing else of it.
    EXPECT_EQ(in.substr(0, in.find(':')), out.substr(0, out.find(':')));
    EXPECT_EQ(in.substr(in.find(':')), ":in");
    EXPECT_EQ(out.substr(out.find(':')), ":out");
    {
      std::string all = ports(server), mine;
      std::istringstream lines(all);
      for (std::string l; std::getline(lines, l);)
        if (l.rfind("keyrelay", 0) == 0 && earlier.find(l + "\n") == std::string::npos) mine += l + "\n";
      EXPECT_EQ(mine, in + "\n" + out + "\n") << all;
    }
    size_t before = readfile(d / "dump.log").size();
    connect(server, "kr_seq:out", in);
    connect(server, out, "kr_dump:input");
    // A connection made from outside after the start gets the set-up first.
    EXPECT_TRUE(waitfor([&] {
      return setupthenecho(dumpbytes(readfile(d / "dump.log"), before), voices());
    })) << hex(dumpbytes(readfile(d / "dump.log"), before));
    run.type("\x1b");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(readfile(d / "stderr"), "");
  }
  EXPECT_TRUE(jackd.running());
}

// A synth named at the start that is not there yet is waited for and joined when it comes, and
// one that goes is joined again when a port of its name comes back; each time it gets the
// set-up the run sent at its start, byte for byte, before the echoes.
TEST(UserJack, FollowsASynthThatComesGoesAndComesBack) {
  if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "jackd is not installed";
  JackTurn turn;
  TempDir d;
  std::string server = kTestJackServer;
  JackSemsGone sems{server};
  // Not in sync mode: there a client that leaves while another's output is connected to it
  // holds the server up for 100 s (so it did before the link followed ports).
  JackProgram jackd({"jackd", "--no-realtime", "-t", "10000", "-n", server, "-d", "dummy", "-r",
                     "48000", "-p", "256"},
                    server, d / "jackd.log");
  ASSERT_TRUE(waitfor([&] { return !ports(server).empty(); })) << readfile(d / "jackd.log");
  JackProgram seq({"jack_midiseq", "kr_seq", "12000", "0", "60", "4000"}, server, d / "seq.log");
  ASSERT_TRUE(waitfor([&] { return ports(server).find("kr_seq:out") != std::string::npos; }));

  const std::string spec = "seq:jack,in=kr_seq,out=kr_late";
  const std::string said = "keyrelay: " + spec + ": ";
  // The keyboard there at the start is joined at once.
  const std::string waiting = said + "input: joined kr_seq:out\n" + said +
                              "output: waiting for a port named like \"kr_late\"\n";
  const std::string joined = said + "output: joined kr_late:input\n";
  const std::string went =
      said + "output: kr_late:input went away; waiting for a port named like \"kr_late\"\n";
  LiveRun run({"-gm"}, {{"KEYRELAY_MPU", spec}, {"JACK_DEFAULT_SERVER", server}}, d.path());
  ASSERT_TRUE(run.waitready()) << readfile(d / "stderr");
  EXPECT_EQ(readfile(d / "stderr"), waiting);
  const std::string setup = kGmReset + voices();

  auto synth = std::make_unique<JackProgram>(std::vector<std::string>{"jack_midi_dump", "kr_late"},
                                             server, d / "late1.log");
  EXPECT_TRUE(waitfor([&] { return setupthenecho(dumpbytes(readfile(d / "late1.log")), setup); }))
      << hex(dumpbytes(readfile(d / "late1.log"))) << "\n" << readfile(d / "stderr");
  EXPECT_EQ(readfile(d / "stderr"), waiting + joined);

  synth.reset();
  EXPECT_TRUE(waitfor([&] { return readfile(d / "stderr") == waiting + joined + went; }))
      << readfile(d / "stderr");
  synth = std::make_unique<JackProgram>(std::vector<std::string>{"jack_midi_dump", "kr_late"},
                                        server, d / "late2.log");
  EXPECT_TRUE(waitfor([&] { return setupthenecho(dumpbytes(readfile(d / "late2.log")), setup); }))
      << hex(dumpbytes(readfile(d / "late2.log"))) << "\n" << readfile(d / "stderr");

  run.type("\x1b");
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(readfile(d / "stderr"), waiting + joined + went + joined);
  EXPECT_TRUE(jackd.running());
}

// A connection made after the arrow keys stepped a channel's bank gets the set-up as it stands
// then, with the bank stepped, not the one the run began with: one made by a patchbay, and a
// synth named with out= that comes late.
TEST(UserJack, ALateConnectionGetsTheBankSteppedWithTheArrowKeys) {
  if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "jackd is not installed";
  JackTurn turn;
  TempDir d;
  std::string server = kTestJackServer;
  JackSemsGone sems{server};
  JackProgram jackd({"jackd", "--no-realtime", "-t", "10000", "-n", server, "-d", "dummy", "-r",
                     "48000", "-p", "256"},
                    server, d / "jackd.log");
  ASSERT_TRUE(waitfor([&] { return !ports(server).empty(); })) << readfile(d / "jackd.log");
  JackProgram first({"jack_midi_dump", "kr_first"}, server, d / "first.log");
  JackProgram late({"jack_midi_dump", "kr_late"}, server, d / "late.log");
  ASSERT_TRUE(waitfor([&] {
    std::string p = ports(server);
    return p.find("kr_first:input") != std::string::npos &&
           p.find("kr_late:input") != std::string::npos;
  }));

  LiveRun run({"-gs"}, {{"KEYRELAY_MPU", "seq:jack,out=kr_first"}, {"JACK_DEFAULT_SERVER", server}},
              d.path());
  ASSERT_TRUE(run.waitready()) << readfile(d / "stderr");
  // Channel 1 selected and stepped up: the next GS bank with a name there is MSB 8.
  run.type("\x1b[B\x1b[C");
  const std::string stepped = bytes({0xB0, 0x00, 0x08, 0xB0, 0x20, 0x00, 0xC0, 0x00});
  ASSERT_TRUE(waitfor([&] {
    std::string got = dumpbytes(readfile(d / "first.log"));
    return got.find(stepped) != std::string::npos;
  })) << hex(dumpbytes(readfile(d / "first.log")));

  // Connected by a patchbay, as a musician plugs a second module in.
  std::string out;
  ASSERT_TRUE(waitfor([&] {
    out = keyrelayport(ports(server), "output", "");
    return !out.empty();
  })) << ports(server);
  connect(server, out, "kr_late:input");
  const std::string kGsReset =
      bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
  const std::string setup = kGsReset + voices({{0, 8, 0, 0}});
  EXPECT_TRUE(waitfor([&] { return dumpbytes(readfile(d / "late.log")).size() >= setup.size(); }))
      << hex(dumpbytes(readfile(d / "late.log")));
  EXPECT_EQ(hex(dumpbytes(readfile(d / "late.log"))), hex(setup));
  run.type("\x1b");
  EXPECT_EQ(run.wait(), 0);

  // Joined by name when it comes: a synth named with out= that was not there at the start,
  // while the first module hears the run through a patchbay.
  {
    TempDir d2;
    LiveRun named({"-gs"}, {{"KEYRELAY_MPU", "seq:jack,out=kr_named"}, {"JACK_DEFAULT_SERVER", server}},
                  d2.path());
    ASSERT_TRUE(named.waitready()) << readfile(d2 / "stderr");
    std::string own;
    ASSERT_TRUE(waitfor([&] {
      own = keyrelayport(ports(server), "output", "");
      return !own.empty();
    })) << ports(server);
    size_t before = readfile(d / "first.log").size();
    connect(server, own, "kr_first:input");
    ASSERT_TRUE(waitfor([&] {
      return dumpbytes(readfile(d / "first.log"), before).find(kGsReset) != std::string::npos;
    })) << hex(dumpbytes(readfile(d / "first.log"), before));
    named.type("\x1b[B\x1b[C");
    ASSERT_TRUE(waitfor([&] {
      return dumpbytes(readfile(d / "first.log"), before).find(stepped) != std::string::npos;
    })) << hex(dumpbytes(readfile(d / "first.log"), before));
    JackProgram synth({"jack_midi_dump", "kr_named"}, server, d2 / "named.log");
    EXPECT_TRUE(waitfor([&] { return dumpbytes(readfile(d2 / "named.log")).size() >= setup.size(); }))
        << hex(dumpbytes(readfile(d2 / "named.log"))) << readfile(d2 / "stderr");
    EXPECT_EQ(hex(dumpbytes(readfile(d2 / "named.log"))), hex(setup));
    named.type("\x1b");
    EXPECT_EQ(named.wait(), 0);
  }
}

// The ports page (key C): the JACK ports listed by kind, an input and an output chosen with the
// arrows and joined with Enter (the synth gets the set-up, then the keyboard's notes), the
// choice kept beside the settings file and joined again at the next start with KEYRELAY_MPU
// unset.
TEST(UserJack, ThePortsPageJoinsWhatIsChosenAndTheNextStartKeepsIt) {
  if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "jackd is not installed";
  JackTurn turn;
  TempDir d;
  std::string server = kTestJackServer;
  JackSemsGone sems{server};
  JackProgram jackd({"jackd", "--no-realtime", "-t", "10000", "-n", server, "-d", "dummy", "-r",
                     "48000", "-p", "256"},
                    server, d / "jackd.log");
  ASSERT_TRUE(waitfor([&] { return !ports(server).empty(); })) << readfile(d / "jackd.log");
  JackProgram keys({"jack_midiseq", "kr_keys", "12000", "0", "60", "4000"}, server,
                   d / "keys.log");
  JackProgram dump({"jack_midi_dump", "kr_dump"}, server, d / "dump.log");
  ASSERT_TRUE(waitfor([&] {
    std::string p = ports(server);
    return p.find("kr_keys:out") != std::string::npos &&
           p.find("kr_dump:input") != std::string::npos;
  }));

  {
    LiveRun run({}, {{"KEYRELAY_MPU", "seq:jack"}, {"KEYRELAY_AUDIO", "none"},
                     {"JACK_DEFAULT_SERVER", server}},
                d.path());
    ASSERT_TRUE(run.waitready()) << readfile(d / "stderr");
    // The page opens on the input joined (keyrelay's own, nothing joined); the keyboard is the
    // one above it, the synth two below.
    run.type("c\x1b[A\r");
    ASSERT_TRUE(waitfor([&] {
      return readfile(d / "stderr").find("input: joined kr_keys:out") != std::string::npos;
    })) << readfile(d / "stderr");
    run.type("\x1b[B\x1b[B\r");
    ASSERT_TRUE(waitfor([&] {
      return setupthenecho(dumpbytes(readfile(d / "dump.log")), voices());
    })) << hex(dumpbytes(readfile(d / "dump.log"))) << readfile(d / "stderr");
    // Esc closes the page, the next one ends the run.
    run.type("\x1b");
    EXPECT_EQ(run.wait(500), -1);
    run.type("\x1b");
    EXPECT_EQ(run.wait(), 0);
  }
  EXPECT_EQ(readfile(d / "keyrelay.ports"),
            "# keyrelay's ports, as chosen on the ports page (key C); KEYRELAY_MPU wins over "
            "them\nlink=seq:jack,in=kr_keys:out,out=kr_dump:input\n");

  const size_t before = readfile(d / "dump.log").size();
  LiveRun next({}, {{"KEYRELAY_MPU", ""}, {"KEYRELAY_AUDIO", "none"},
                    {"JACK_DEFAULT_SERVER", server}},
               d.path());
  ASSERT_TRUE(next.waitready()) << readfile(d / "stderr");
  EXPECT_TRUE(waitfor([&] {
    return setupthenecho(dumpbytes(readfile(d / "dump.log"), before), voices());
  })) << hex(dumpbytes(readfile(d / "dump.log"), before)) << readfile(d / "stderr");
  next.type("\x1b");
  EXPECT_EQ(next.wait(), 0);
}

}  // namespace
