// The far side of a link goes away during a run and comes back: the keyboard's FIFO writer,
// a serial synthesiser's line, the JACK server. keyrelay says so once, goes on (keys work, the
// settings are written at the end) and echoes again once the far side is back. Leaving a run
// whose JACK server went away is as quick as any other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/links_wire.h"
#include "tests/support/jackprogram.h"
#include "tests/support/jackturn.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

using namespace links;

const std::string kNote = "\x90\x3c\x40";

// Settings that start with the bar layout, so that a K typed during the run shows in the file
// written at its end.
std::vector<std::string> barlayout(const TempDir& d) {
  std::ofstream(d / "a.cfg") << "KeyLayout=0\n";
  return {"-cfg", "a.cfg"};
}

// Ends the run with Esc; the K typed during it is in the settings.
void endrun(LiveRun& run, const TempDir& d) {
  run.type("\x1b");
  EXPECT_EQ(run.wait(5000), 0);
  EXPECT_NE(readfile(d / "a.cfg").find("KeyLayout=1\n"), std::string::npos) << readfile(d / "a.cfg");
}

TEST(LinkGone, TheFifoWriterLeavesAndAnotherComes) {
  TempDir d;
  FifoPeer peer(d);  // holds "in" open itself, as a writer
  LiveRun run(barlayout(d), {{"KEYRELAY_MPU", peer.spec()}}, d.path());
  ASSERT_TRUE(run.waitready());
  readbytes(peer.fromkr, 16 * 8, 3000, 0);  // the voices
  const std::string line = "keyrelay: " + peer.spec() +
                           ": the writer closed the input; it is read again when one comes back\n";
  for (int writer = 0; writer < 2; writer++) {
    SCOPED_TRACE(writer);
    int w = open(peer.in.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(w, 0);
    if (writer == 0) {
      close(peer.tokr);  // the keyboard is this writer alone now
      peer.tokr = open("/dev/null", O_RDONLY);
    }
    ASSERT_EQ(write(w, kNote.data(), 3), 3);
    EXPECT_EQ(readbytes(peer.fromkr, 3, 5000, 0), kNote);
    close(w);
    EXPECT_TRUE(waittext(d / "stderr", line)) << readfile(d / "stderr");
  }
  run.type("k");
  endrun(run, d);
  EXPECT_EQ(readfile(d / "stderr"), line);
}

TEST(LinkGone, TheSerialLineHangsUpAndComesBack) {
  TempDir d;
  std::string path = d / "synth";
  auto line = std::make_unique<Line>(path);
  LiveRun run(barlayout(d),
              {{"COM", "1"}, {"KEYRELAY_COM1", "tty:" + path}, {"KEYRELAY_MPU", "none"}},
              d.path());
  ASSERT_TRUE(run.waitready());
  const std::string said =
      "keyrelay: tty:" + path + ": the line hung up; it is opened again when it comes back\n";
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    if (round == 0) readbytes(line->master, 16 * 8, 3000, 0);  // the voices
    // Echoed on this line; the line is raw 38400 bit/s again once the program found it.
    termios t;
    EXPECT_TRUE(waituntil([&] { return tcgetattr(line->slave, &t) == 0 && !(t.c_lflag & ICANON); },
                          5000, 5));
    EXPECT_EQ(cfgetospeed(&t), B38400);
    ASSERT_EQ(write(line->master, kNote.data(), 3), 3);
    EXPECT_EQ(readbytes(line->master, 3, 5000, 0), kNote);
    line->hangup();
    EXPECT_TRUE(waittext(d / "stderr", said)) << readfile(d / "stderr");
    line = std::make_unique<Line>(path);
  }
  run.type("k");
  endrun(run, d);
  EXPECT_EQ(readfile(d / "stderr"), said);
}

// A JACK server of the test's own, with a source playing a C4 every quarter second and a
// monitor printing what it gets.
struct Jack {
  Jack(const TempDir& d, const std::string& server, int n)
      : server(server),
        log(d / ("dump" + std::to_string(n) + ".log")),
        // A long client timeout: a client that is late on a loaded machine is not dropped.
        jackd({"jackd", "--no-realtime", "--sync", "-t", "5000", "-n", server, "-d", "dummy", "-r", "48000",
               "-p", "256"},
              server, d / ("jackd" + std::to_string(n) + ".log")) {
    up = waitfor(server, [](const std::string& p) { return !p.empty(); });
    if (!up) return;
    seq = std::make_unique<JackProgram>(
        std::vector<std::string>{"jack_midiseq", "kr_seq", "12000", "0", "60", "4000"}, server,
        d / ("seq" + std::to_string(n) + ".log"));
    dump = std::make_unique<JackProgram>(std::vector<std::string>{"jack_midi_dump", "kr_dump"},
                                     server, log);
    up = waitfor(server, [](const std::string& p) {
      return p.find("kr_seq:out") != std::string::npos &&
             p.find("kr_dump:input") != std::string::npos;
    });
  }
  ~Jack() {
    dump.reset();
    seq.reset();
    jackd.stop();
    dropjacksems(server);
  }
  static bool waitfor(const std::string& server, const std::function<bool(const std::string&)>& ok) {
    return waituntil(
        [&] {
          RunOptions o;
          o.env = {{"JACK_DEFAULT_SERVER", server}};
          // Never cut short: jackd dies of the broken pipe of a client killed while it talks.
          o.timeoutms = 15000;
          RunResult r = runprog("/usr/bin/jack_lsp", {}, o);
          return ok(r.exitcode == 0 ? r.out : "");
        },
        20000, 20);
  }
  // The monitor got a C4 echoed by keyrelay (after its set-up, whose last voice is CF 00, when
  // keyrelay started on this server).
  bool echoing(bool setup) const {
    std::string got = readfile(log);
    size_t v = setup ? got.find("cf 00") : 0;
    return v != std::string::npos && got.find("90 3c 40", v) != std::string::npos;
  }
  JackTurn turn;  // first: held until the server is gone
  std::string server, log;
  bool up = false;
  JackProgram jackd;
  std::unique_ptr<JackProgram> seq, dump;
};

// jack_lsp's list of ports with their connections.
std::string connections(const std::string& server) {
  RunOptions o;
  o.env = {{"JACK_DEFAULT_SERVER", server}};
  o.timeoutms = 15000;
  return runprog("/usr/bin/jack_lsp", {"-c"}, o).out;
}

bool waitecho(const Jack& j, bool setup) {
  return waituntil([&] { return j.echoing(setup); }, 20000, 20);
}

// stderr without the lines about the named ports going and being joined again: the clients
// that stop before their server are heard going or not, as the server's end allows.
std::string withoutpeers(const std::string& said) {
  std::string kept, line;
  std::istringstream in(said);
  while (std::getline(in, line))
    if (line.find(" went away; waiting for a port named like ") == std::string::npos &&
        line.find(": joined ") == std::string::npos)
      kept += line + "\n";
  return kept;
}

TEST(LinkGone, TheJackServerGoesAndComesBack) {
  TempDir d;
  std::string server = kTestJackServer;
  const std::string spec = "seq:jack,in=kr_seq,out=kr_dump";
  const std::string said =
      "keyrelay: " + spec + ": the JACK server went away; the ports open again when it is back\n";
  auto jack = std::make_unique<Jack>(d, server, 0);
  ASSERT_TRUE(jack->up);
  LiveRun run(barlayout(d), {{"KEYRELAY_MPU", spec}, {"JACK_DEFAULT_SERVER", server}}, d.path());
  ASSERT_TRUE(run.waitready());
  EXPECT_TRUE(waitecho(*jack, true)) << readfile(jack->log);
  jack.reset();
  EXPECT_TRUE(waittext(d / "stderr", said)) << readfile(d / "stderr");
  run.type("k");
  // Back, with its clients: keyrelay finds its ports by their names again and echoes.
  jack = std::make_unique<Jack>(d, server, 1);
  ASSERT_TRUE(jack->up);
  EXPECT_TRUE(waitecho(*jack, false)) << readfile(jack->log) << readfile(d / "stderr")
                                      << connections(server) << readfile(d / "jackd1.log");
  endrun(run, d);
  EXPECT_EQ(withoutpeers(readfile(d / "stderr")), said);
}

TEST(LinkGone, LeavingARunWhoseJackServerWentIsQuick) {
  TempDir d;
  std::string server = kTestJackServer;
  auto jack = std::make_unique<Jack>(d, server, 0);
  ASSERT_TRUE(jack->up);
  LiveRun run({}, {{"KEYRELAY_MPU", "seq:jack"}, {"JACK_DEFAULT_SERVER", server}}, d.path());
  ASSERT_TRUE(run.waitready());
  jack.reset();
  EXPECT_TRUE(waittext(d / "stderr", "the JACK server went away")) << readfile(d / "stderr");
  long long t0 = monotonicms();
  run.type("\x1b");
  EXPECT_EQ(run.wait(5000), 0);
  long long took = monotonicms() - t0;
  std::printf("[ figures  ] exit %lld ms after Esc, the JACK server gone\n", took);
  // Well under the server's client timeout (5 s), which a close that waited on the gone server
  // would take; a loaded machine may well need some hundreds of milliseconds.
  EXPECT_LT(took, 2000);
  EXPECT_NE(readfile(d / "keyrelay.cfg").find("KeyLayout="), std::string::npos);
}

// A JACK server that stops answering (stopped, as a machine too busy to run it would leave
// it): Esc still ends the run within 3 s, with its settings written, where closing a port
// would wait on the server for ever; the MIDI link alone, and with the synthesiser on it.
TEST(LinkGone, AJackServerThatStopsAnsweringDoesNotHoldUpTheEnd) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    const char* port;  // what shows on the server once the run is up
  } cases[] = {
      {"the MIDI link", {{"KEYRELAY_MPU", "seq:jack"}}, "keyrelay:out"},
      {"with the synthesiser",
       {{"KEYRELAY_MPU", "seq:jack,out=synth"}, {"KEYRELAY_AUDIO", "jack"},
        {"KEYRELAY_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2"}},
       "keyrelay:left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.port) == "keyrelay:left" &&
        access("/usr/share/sounds/sf2/TimGM6mb.sf2", R_OK) != 0)
      GTEST_SKIP() << "no TimGM6mb soundfont";
    TempDir d;
    std::string server = kTestJackServer;
    auto jack = std::make_unique<Jack>(d, server, 0);
    ASSERT_TRUE(jack->up);
    auto env = c.env;
    env.push_back({"JACK_DEFAULT_SERVER", server});
    LiveRun run({}, env, d.path());
    ASSERT_TRUE(run.waitready());
    ASSERT_TRUE(Jack::waitfor(server, [&](const std::string& p) {
      return p.find(c.port) != std::string::npos;
    })) << readfile(d / "stderr");
    ASSERT_EQ(kill(jack->jackd.pid(), SIGSTOP), 0);
    long long t0 = monotonicms();
    run.type("\x1b");
    int code = run.wait(8000);
    long long took = monotonicms() - t0;
    kill(jack->jackd.pid(), SIGCONT);
    std::printf("[ figures  ] exit %lld ms after Esc, the JACK server stopped\n", took);
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, 3000);
    EXPECT_NE(readfile(d / "stderr").find("the JACK server does not answer"), std::string::npos)
        << readfile(d / "stderr");
    EXPECT_NE(readfile(d / "keyrelay.cfg").find("KeyLayout="), std::string::npos);
  }
}

}  // namespace
