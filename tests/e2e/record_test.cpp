// KEYRELAY_RECORD through the real binary: a FIFO-fed run recorded, the file read back by
// smfdump and by midicsv, the times of the echoed messages against when their echo came back;
// the file whole after every way a run ends; a path that cannot be written.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/livebytes.h"
#include "tests/e2e/xserver.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

int64_t monotonicus() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

// One event of a file as a reader shows it: its tick and the rest of the line.
struct Event {
  long tick;
  std::string what;
};

// smfdump's lines "TRACK TICK MS KIND CHANNEL VALUES", without the track's frame.
std::vector<Event> smfdump(const std::string& path) {
  RunResult r = runprog(SMFDUMP_BIN, {path});
  EXPECT_EQ(r.exitcode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<Event> ev;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string track, ms, kind;
    long tick;
    if (!(f >> track >> tick >> ms >> kind) || track != "1") continue;
    if (kind == "trackbegin" || kind == "trackfinish" || kind == "metatempo") continue;
    std::string rest;
    std::getline(f, rest);
    ev.push_back({tick, kind + rest});
  }
  return ev;
}

// midicsv's records "1, TICK, Type, values", without the track's frame.
std::vector<Event> midicsv(const std::string& path) {
  RunResult r = runprog("/usr/bin/midicsv", {path});
  EXPECT_EQ(r.exitcode, 0) << r.err;
  std::vector<Event> ev;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("1, ")) continue;
    size_t a = line.find(", ", 3);
    long tick = std::atol(line.c_str() + 3);
    std::string what = line.substr(a + 2);
    if (what.starts_with("Start_track") || what.starts_with("Tempo")) continue;
    ev.push_back({tick, what});
  }
  return ev;
}

std::vector<std::string> leftover(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).starts_with("rec.mid.")) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

bool midicsvthere() { return access("/usr/bin/midicsv", X_OK) == 0; }

// What is played, message by message, after a pause of gapms: its bytes, the echo, and the
// echo as smfdump and midicsv show it.
struct Played {
  int gapms;
  std::string in, echo;
  const char *dump, *csv;
};

// Played at a run with -gm and read back from the recording: the set-up at 0, then every echo,
// in order, at the time its echo came back. The program stamps a message between the test's
// write (s) and the echo's return (b); the recording's times are compared with the returns, as
// distances from the first message's, so the bound is 2 ms (two roundings to a tick of
// 1.04 ms, and slack) plus the larger of the two round trips, within which the stamp can lie.
TEST(Record, EchoedMessagesAtTheirArrivalAfterTheSetUpAtZero) {
  if (!midicsvthere()) GTEST_SKIP() << "midicsv is not installed (Debian package midicsv)";
  const Played played[] = {
      {0, bytes({0x90, 0x3C, 0x64}), bytes({0x90, 0x3C, 0x64}), "noteon 0 60 100",
       "Note_on_c, 0, 60, 100"},
      {30, bytes({0xB0, 0x07, 0x64}), bytes({0xB0, 0x07, 0x64}), "volume 0 100",
       "Control_c, 0, 7, 100"},
      {5, bytes({0x91, 0x40, 0x40}), bytes({0x91, 0x40, 0x40}), "noteon 1 64 64",
       "Note_on_c, 1, 64, 64"},
      // A bank select is not echoed, so not recorded; the note behind it is.
      {120, bytes({0xB0, 0x00, 0x05, 0x90, 0x3E, 0x50}), bytes({0x90, 0x3E, 0x50}),
       "noteon 0 62 80", "Note_on_c, 0, 62, 80"},
      {1, bytes({0x80, 0x3C, 0x40}), bytes({0x80, 0x3C, 0x00}), "noteoff 0 60 0",
       "Note_off_c, 0, 60, 0"},
      {60, bytes({0xB1, 0x0A, 0x20}), bytes({0xB1, 0x0A, 0x20}), "pan 1 32",
       "Control_c, 1, 10, 32"},
      {250, bytes({0x81, 0x40, 0x00}), bytes({0x81, 0x40, 0x00}), "noteoff 1 64 0",
       "Note_off_c, 1, 64, 0"},
  };
  const size_t n = std::size(played);
  TempDir d;
  FifoPeer peer(d);
  LiveRun run({"-gm"}, {{"KEYRELAY_MPU", peer.spec()}, {"KEYRELAY_RECORD", "rec.mid"}}, d.path());
  ASSERT_TRUE(run.waitready()) << readfile(d / "stderr");
  std::string setup = bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}) + voices();
  ASSERT_EQ(hex(readbytes(peer.fromkr, setup.size())), hex(setup));

  std::vector<int64_t> sent(n), back(n);
  for (size_t i = 0; i < n; i++) {
    // The pause is part of what is played; nothing may come back during it.
    pollfd p{peer.fromkr, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, played[i].gapms), 0) << "output before message " << i;
    sent[i] = monotonicus();
    std::string echo = peer.roundtrip(played[i].in, played[i].echo.size());
    back[i] = monotonicus();
    ASSERT_EQ(hex(echo), hex(played[i].echo)) << i;
  }
  run.type("\x1b");
  ASSERT_EQ(run.wait(), 0);
  EXPECT_EQ(readfile(d / "stderr"), "");
  EXPECT_TRUE(leftover(d.path()).empty());

  std::vector<Event> dump = smfdump(d / "rec.mid"), csv = midicsv(d / "rec.mid");
  // The note still held at the end (62 on channel 1) gets its note off as the run ends.
  ASSERT_EQ(dump.size(), 1 + 48 + n + 1 + 1) << "set-up, echoes, note off at exit, end of track";
  ASSERT_EQ(csv.size(), dump.size());
  EXPECT_EQ(dump[0].what, "gmsystemon -");
  EXPECT_EQ(csv[0].what, "System_exclusive, 5, 126, 127, 9, 1, 247");
  for (size_t i = 0; i < 49; i++) {
    EXPECT_EQ(dump[i].tick, 0) << dump[i].what;
    EXPECT_EQ(csv[i].tick, 0) << csv[i].what;
  }
  EXPECT_EQ(dump[1].what, "bankselectmsb 0 0");
  EXPECT_EQ(csv[48].what, "Program_c, 15, 0");
  EXPECT_EQ(dump[49 + n].what, "noteoff 0 62 0");
  EXPECT_EQ(dump.back().what, "metaendoftrack -");
  EXPECT_EQ(csv.back().what, "End_track");

  const Event* first = &dump[49];
  int64_t worst = 0, longest = 0;
  for (size_t i = 0; i < n; i++) {
    const Event& e = dump[49 + i];
    EXPECT_EQ(e.what, played[i].dump) << i;
    EXPECT_EQ(csv[49 + i].what, played[i].csv) << i;
    EXPECT_EQ(csv[49 + i].tick, e.tick) << i;
    int64_t recorded = (e.tick - first->tick) * 500000 / 480;  // us from the first message
    int64_t arrived = back[i] - back[0];
    int64_t slack = std::max(back[i] - sent[i], back[0] - sent[0]);
    int64_t off = std::llabs(recorded - arrived);
    worst = std::max(worst, off);
    longest = std::max(longest, back[i] - sent[i]);
    EXPECT_LE(off, 2000 + slack) << "message " << i << " recorded at " << recorded
                                 << " us, its echo back at " << arrived << " us, round trips "
                                 << back[i] - sent[i] << " and " << back[0] - sent[0] << " us";
  }
  EXPECT_GT(dump.back().tick, 0);
  std::printf(
      "%zu messages over %lld ms: recorded within %lld us of the echoes, round trips up to %lld "
      "us\n",
      n, static_cast<long long>((back[n - 1] - back[0]) / 1000), static_cast<long long>(worst),
      static_cast<long long>(longest));
}

// However the run ends, the recording is whole and in place, and nothing is left beside it.
TEST(Record, WholeAfterEveryEnding) {
  enum Ending { Esc, Term, Hup, CloseWindow, DestroyWindow };
  const struct {
    const char* what;
    Ending how;
  } cases[] = {
      {"Esc", Esc}, {"SIGTERM", Term}, {"SIGHUP", Hup}, {"the window closed", CloseWindow},
      {"the window destroyed by another program", DestroyWindow}};
  for (const auto& c : cases) {
    std::unique_ptr<Xvfb> x;
    std::vector<std::pair<std::string, std::string>> env;
    if (c.how == CloseWindow || c.how == DestroyWindow) {
      x = std::make_unique<Xvfb>();
      ASSERT_FALSE(x->display().empty()) << "Xvfb did not start";
      env = {{"DISPLAY", x->display()}, {"KEYRELAY_VIDEO", "window"}};
    }
    TempDir d;
    FifoPeer peer(d);
    env.push_back({"KEYRELAY_MPU", peer.spec()});
    env.push_back({"KEYRELAY_RECORD", "rec.mid"});
    LiveRun run({}, env, d.path());
    ASSERT_TRUE(run.waitready()) << c.what << ": " << readfile(d / "stderr");
    readbytes(peer.fromkr, voices().size());
    ASSERT_EQ(peer.roundtrip(bytes({0x90, 0x3C, 0x64}), 3).size(), 3u) << c.what;
    switch (c.how) {
      case Esc:
        run.type("\x1b");
        break;
      case Term:
        run.signal(SIGTERM);
        break;
      case Hup:
        run.signal(SIGHUP);
        break;
      case CloseWindow: {
        std::string id = keyrelaywindow(x->display());
        ASSERT_FALSE(id.empty());
        EXPECT_TRUE(askclose(x->display(), id));
        break;
      }
      case DestroyWindow: {
        std::string id = keyrelaywindow(x->display());
        ASSERT_FALSE(id.empty());
        EXPECT_EQ(xdotool(x->display(), {"windowclose", id}).exitcode, 0);
        break;
      }
    }
    EXPECT_EQ(run.wait(5000), 0) << c.what << ": " << readfile(d / "stderr");
    std::vector<Event> dump = smfdump(d / "rec.mid");
    ASSERT_EQ(dump.size(), 48 + 3u) << c.what;
    EXPECT_EQ(dump[48].what, "noteon 0 60 100") << c.what;
    EXPECT_EQ(dump[49].what, "noteoff 0 60 0") << c.what;  // held at the end
    EXPECT_EQ(dump[50].what, "metaendoftrack -") << c.what;
    EXPECT_TRUE(leftover(d.path()).empty()) << c.what;
  }
}

// A recording that cannot be had is one line; the run goes on as without it.
TEST(Record, APathThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
  TempDir d;
  FifoPeer peer(d);
  LiveRun run({}, {{"KEYRELAY_MPU", peer.spec()}, {"KEYRELAY_RECORD", "missing/rec.mid"}},
              d.path());
  ASSERT_TRUE(run.waitready());
  readbytes(peer.fromkr, voices().size());
  EXPECT_EQ(hex(peer.roundtrip(bytes({0x90, 0x3C, 0x64}), 3)), "90 3C 64");
  run.type("\x1b");
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(readfile(d / "stderr"),
            "keyrelay: KEYRELAY_RECORD=missing/rec.mid: No such file or directory\n");
}

// A second SIGTERM while the run ends, as timeout sends to the process and then to its group:
// the exit goes on, and the recording and the settings are written, every time.
TEST(Record, TwoSigtermsTwoMillisecondsApartStillWriteTheRecordingAndTheSettings) {
  for (int i = 0; i < 10; i++) {
    SCOPED_TRACE("run " + std::to_string(i));
    TempDir d;
    FifoPeer peer(d);
    LiveRun run({}, {{"KEYRELAY_MPU", peer.spec()}, {"KEYRELAY_RECORD", "rec.mid"}}, d.path());
    ASSERT_TRUE(run.waitready()) << readfile(d / "stderr");
    readbytes(peer.fromkr, voices().size());
    ASSERT_EQ(peer.roundtrip(bytes({0x90, 0x3C, 0x64}), 3).size(), 3u);
    run.signal(SIGTERM);
    usleep(2000);
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(8000), 0) << readfile(d / "stderr");
    std::vector<Event> dump = smfdump(d / "rec.mid");
    ASSERT_EQ(dump.size(), 48 + 3u);
    EXPECT_EQ(dump[48].what, "noteon 0 60 100");
    EXPECT_NE(readfile(d / "keyrelay.cfg").find("MidiSpec="), std::string::npos);
  }
}

// A tmpfs of size bytes at dir, seen by this process alone (a mount namespace of its own, in a
// user namespace where the machine does not grant one): false where neither may be made.
bool smalldisk(const std::string& dir, const char* size) {
  if (unshare(CLONE_NEWNS) != 0) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      int fd = open(file, O_WRONLY);
      bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    if (!put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("none", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
}

// A disk that fills mid-take: what was played before is kept as a valid file, the run goes on
// echoing, and one line says where the recording stopped.
TEST(Record, ADiskThatFillsKeepsTheTakeBeforeIt) {
  TempDir d;
  std::string disk = d / "disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  pid_t probe = fork();
  if (probe == 0) _exit(smalldisk(disk, "16k") ? 0 : 1);
  int st = 0;
  waitpid(probe, &st, 0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) GTEST_SKIP() << "no mount namespace here";

  // The small disk is the run's alone and goes with it: a helper in the same mount waits for
  // the run's end (its pipe closing) and copies what the run left there to kept.mid.
  std::string kept = d / "kept.mid";
  FifoPeer peer(d);
  LiveRun run({}, {{"KEYRELAY_MPU", peer.spec()}, {"KEYRELAY_RECORD", "disk/rec.mid"}}, d.path(),
              [&] {
                if (!smalldisk(disk, "16k")) _exit(99);
                int p[2];
                if (pipe(p) != 0) _exit(98);
                if (fork() == 0) {
                  close(p[1]);
                  char c;
                  while (read(p[0], &c, 1) != 0) {
                  }
                  std::string file = readfile(disk + "/rec.mid");
                  FILE* f = fopen((kept + ".part").c_str(), "wb");
                  if (f) fwrite(file.data(), 1, file.size(), f), fclose(f);
                  rename((kept + ".part").c_str(), kept.c_str());
                  _exit(0);
                }
                close(p[0]);  // the write end stays open in the run
              });
  ASSERT_TRUE(run.waitready()) << readfile(d / "stderr");
  readbytes(peer.fromkr, voices().size());
  // Note ons, each its own, until the line comes: 16 KB hold about 8,000.
  constexpr int kChunk = 300, kMost = 20000;
  int sent = 0;
  auto stopped = [&] { return readfile(d / "stderr").find("the recording stops") != std::string::npos; };
  while (sent < kMost && !stopped()) {
    std::string chunk;
    for (int i = sent; i < sent + kChunk; i++)
      chunk += bytes({0x90, uint8_t(i % 128), uint8_t(1 + i % 127)});
    ASSERT_EQ(peer.roundtrip(chunk, chunk.size()).size(), chunk.size());
    sent += kChunk;
  }
  ASSERT_TRUE(stopped()) << sent << " sent; " << readfile(d / "stderr");
  // The echo goes on.
  EXPECT_EQ(hex(peer.roundtrip(bytes({0x91, 0x3C, 0x64}), 3)), "91 3C 64");
  run.type("\x1b");
  ASSERT_EQ(run.wait(), 0) << readfile(d / "stderr");

  ASSERT_TRUE(waituntil([&] { return access(kept.c_str(), F_OK) == 0; }, 5000));

  // The set-up, then the first notes played, in order, as many as the line says.
  std::vector<Event> dump = smfdump(kept);
  const size_t setup = 48;
  ASSERT_GE(dump.size(), setup + 2);
  EXPECT_EQ(dump.back().what.rfind("metaendoftrack", 0), 0u);
  dump.pop_back();
  size_t notes = dump.size() - setup;
  EXPECT_LT(notes, size_t(sent));
  for (size_t i = 0; i < notes; i++) {
    char want[48];
    std::snprintf(want, sizeof want, "noteon 0 %zu %zu", i % 128, 1 + i % 127);
    ASSERT_EQ(dump[setup + i].what, want) << i;
  }
  std::string err = readfile(d / "stderr");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("keyrelay: KEYRELAY_RECORD=disk/rec.mid: No space left on device: the "
                     "recording stops at "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("(" + std::to_string(dump.size()) + " messages kept)"), std::string::npos)
      << err;
}

}  // namespace
