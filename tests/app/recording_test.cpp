// The recording of what the program plays: messages assembled from the bytes the program sends,
// their times, the file read back by smfkit, and how the file takes its place.
#include "app/recording.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fstream>
#include <string>
#include <vector>

#include "app/echo.h"
#include "app/program.h"
#include "platform/machine/machine.h"
#include "tests/midi/smfbuild.h"
#include "tests/support/runprog.h"
#include "tests/support/scopedscreen.h"
#include "tests/support/scriptport.h"

namespace {

// Every event as "tick: call", channel messages and system exclusive raw.
std::vector<std::string> readback(const std::string& path) {
  Recorder r(path.c_str(), BS_READ);
  r.options = MF_NORESETS | MF_RAWNOTES | MF_RAWPOLYPRESSURE | MF_RAWCONTROLLERS | MF_RAWPROGRAM |
              MF_RAWCHANPRESSURE | MF_RAWPITCHBEND;
  r.withtimes = true;
  r.readfile();
  return r.calls;
}

std::vector<std::string> files(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

void send(Recording& r, std::initializer_list<uint8_t> b) {
  std::vector<uint8_t> v(b);
  r.sent(v.data(), uint16_t(v.size()));
}

// A tick is 1/960 s: 1041.67 us, rounded to the nearest.
TEST(Recording, MessagesWithTheirTimesFromThePortsOpening) {
  TempDir d;
  std::string path = d / "rec.mid";
  auto r = Recording::begin(path.c_str());
  ASSERT_TRUE(r);
  int64_t us = 7000000;
  r->clock = [&] { return us; };

  // The set-up, however long it takes, is at 0: a reset sent as the loader does (F0 first),
  // a voice as one block.
  send(*r, {0xF0});
  send(*r, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
  // An F0 with nothing in it, then one that a status byte ends: closed with an F7.
  send(*r, {0xF0, 0xF0, 0x41, 0x10, 0x42, 0x12});
  us += 40000;
  send(*r, {0xB0, 0x00, 0x08, 0xB0, 0x20, 0x00, 0xC0, 0x19});
  r->start();

  us += 1000;  // 0.96 ticks
  send(*r, {0x90});
  send(*r, {0x3C, 0x64});
  us += 1500;                    // 2.4
  send(*r, {0x80, 0x3C, 0x00});  // a note off stays one
  us += 7500;                    // 9.6: running status in an echoed bend makes two
  send(*r, {0xE0});
  send(*r, {0x00, 0x40, 0x00, 0x41});
  send(*r, {0xC2});                    // cut short by the next status byte: left out
  send(*r, {0x91, 0xF8, 0x3C, 0x64});  // a clock byte inside: left out
  us = 7000000 + 40000 + 1000000;      // 1 s after the open
  send(*r, {0xB0, 0x07, 0x64, 0xD3});  // an unfinished message at the end is left out
  EXPECT_EQ(r->finish(), 1);
  EXPECT_EQ(r->finish(), 1);

  EXPECT_EQ(files(d.path()), std::vector<std::string>{"rec.mid"}) << "no temporary file left";
  std::string head = readfile(path).substr(0, 14);
  EXPECT_EQ(head, std::string("MThd\0\0\0\6\0\0\0\1\1\xE0", 14)) << "format 0, one track, 480";
  const std::vector<std::string> want = {
      "0@0 0: fileheader 0 1 480",       "1@0 0: trackbegin 1 63 -2",
      "1@0 0: metatempo 500000",         "1@0 0: sysex 5 7E 7F 09 01 F7",
      "1@0 0: sysex 5 41 10 42 12 F7",   "1@0 0: rawmessage 176 2 00 08",
      "1@0 0: rawmessage 176 2 20 00",   "1@0 0: rawmessage 192 1 19",
      "1@1 1: rawmessage 144 2 3C 64",   "1@2 2: rawmessage 128 2 3C 00",
      "1@10 10: rawmessage 224 2 00 40", "1@10 10: rawmessage 224 2 00 41",
      "1@10 10: rawmessage 145 2 3C 64", "1@960 1000: rawmessage 176 2 07 64",
      "1@960 1000: metaendoftrack",      "1@960 1000: trackfinish 1",
      "1@960 1000: endoffile",
  };
  EXPECT_EQ(readback(path), want);
}

// Hours without a message stay readable: no delta reaches the hour that readers refuse.
TEST(Recording, LongSilencesReadBackAtTheirTime) {
  TempDir d;
  std::string path = d / "rec.mid";
  auto r = Recording::begin(path.c_str());
  ASSERT_TRUE(r);
  int64_t us = 0;
  r->clock = [&] { return us; };
  r->start();
  send(*r, {0x90, 0x3C, 0x64});
  us = 5LL * 3600 * 1000000;  // five hours
  send(*r, {0x80, 0x3C, 0x00});
  ASSERT_EQ(r->finish(), 1);
  std::vector<std::string> got = readback(path);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[got.size() - 4], "1@17280000 18000000: rawmessage 128 2 3C 00");
  for (const std::string& line : got) EXPECT_EQ(line.find("warning"), std::string::npos) << line;
}

// The old file stays until the new one is complete, then the new one takes its place and its
// mode; a recording that is never finished by hand is finished when it goes.
TEST(Recording, ReplacesTheOldFileWhenFinished) {
  TempDir d;
  std::string path = d / "rec.mid";
  std::ofstream(path) << "old";
  chmod(path.c_str(), 0640);
  {
    auto r = Recording::begin(path.c_str());
    ASSERT_TRUE(r);
    send(*r, {0x90, 0x3C, 0x64});
    EXPECT_EQ(readfile(path), "old");
    // The new file has no name until it is in place, or where the file system cannot do that
    // a temporary one beside it.
    for (const std::string& f : files(d.path()))
      EXPECT_TRUE(f == "rec.mid" || f.starts_with("rec.mid.krtmp.")) << f;
  }
  EXPECT_EQ(files(d.path()), std::vector<std::string>{"rec.mid"});
  EXPECT_EQ(readfile(path).substr(0, 4), "MThd");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A disk that fills, here a file-size limit: the take up to the last whole message that
// leaves room for the end of track is kept as a valid file, the messages in it as they were
// played, and one line says where it stops; a limit that leaves not even the header keeps no
// file. The limit falls mid-take (at a write of the track) or at the end of track itself.
TEST(Recording, AFullDiskKeepsTheTakeBeforeIt) {
  constexpr int kNotes = 3000;
  auto play = [](Recording& r, int64_t& us) {
    for (int i = 0; i < kNotes; i++) {
      us += 1000;
      send(r, {0x90, uint8_t(i % 128), uint8_t(1 + i % 127)});
    }
  };
  TempDir d;
  std::string whole = d / "whole.mid";
  {
    auto r = Recording::begin(whole.c_str());
    ASSERT_TRUE(r);
    int64_t us = 0;
    r->clock = [&] { return us; };
    r->start();
    play(*r, us);
    ASSERT_EQ(r->finish(), 1);
  }
  const long size = long(readfile(whole).size());
  const struct {
    const char* what;
    long limit;
  } cases[] = {{"mid-take", 1000}, {"at the end of track", size - 2}, {"at the header", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = d / (std::string("rec-") + std::to_string(c.limit) + ".mid");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = rlim_t(c.limit);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Into a pipe: a captured stderr's file would be held to the limit as well.
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    std::fflush(stderr);
    int saved = dup(2);
    dup2(pipefd[1], 2);
    int16_t done;
    {
      auto r = Recording::begin(path.c_str());
      ASSERT_TRUE(r);
      int64_t us = 0;
      r->clock = [&] { return us; };
      r->start();
      play(*r, us);
      done = r->finish();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(pipefd[1]);
    std::string err;
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
    close(pipefd[0]);

    const std::string head = "keyrelay: KEYRELAY_RECORD=" + path + ": File too large";
    ASSERT_EQ(err.rfind(head, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    if (c.limit < 22) {
      EXPECT_EQ(done, 0);
      EXPECT_EQ(access(path.c_str(), F_OK), -1) << "no file";
      continue;
    }
    EXPECT_EQ(done, 1);
    std::string file = readfile(path);
    EXPECT_LE(long(file.size()), c.limit);
    std::vector<std::string> got = readback(path);
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got.end()[-3].substr(got.end()[-3].find(": ")), ": metaendoftrack");
    EXPECT_EQ(got.end()[-1].substr(got.end()[-1].find(": ")), ": endoffile");
    // The notes kept are the first ones played, in order, and as many as the line says.
    size_t kept = got.size() - 6;
    ASSERT_GT(kept, 0u);
    for (size_t i = 0; i < kept; i++) {
      char want[64];
      std::snprintf(want, sizeof want, ": rawmessage 144 2 %02X %02X", unsigned(i % 128),
                    unsigned(1 + i % 127));
      ASSERT_EQ(got[3 + i].substr(got[3 + i].find(": ")), want) << i;
    }
    EXPECT_LT(kept, size_t(kNotes));
    EXPECT_NE(err.find("(" + std::to_string(kept) + " messages kept)"), std::string::npos) << err;
  }
}

TEST(Recording, APathThatCannotBeWrittenIsOneLine) {
  TempDir d;
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {d / "missing/rec.mid", "No such file or directory"},
      {d.path(), "Is a directory"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Recording::begin(c.path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "keyrelay: KEYRELAY_RECORD=" + c.path + ": " + c.why + "\n");
  }
  EXPECT_TRUE(files(d.path()).empty());
  EXPECT_FALSE(Recording::begin(nullptr));
  EXPECT_FALSE(Recording::begin(""));
}

// Through the echo run: the resets and voices it sends at 0, the echo after the port opened.
TEST(Recording, EchoRunRecordsItsSetUpAndItsEcho) {
  platform::ScopedMachine machine;
  ScopedScreen screen;
  ScopedProgram program;
  TempDir d;
  std::string path = d / "rec.mid";
  Program& p = kr();
  for (bool& e : p.chanenable) e = true;
  p.sendgs = true;
  p.recording = Recording::begin(path.c_str());
  ASSERT_TRUE(p.recording);
  int64_t us = 0;
  p.recording->clock = [&] { return us += 10000; };  // each look 10 ms on
  p.thePort.reset(new ScriptPort({0x90, 0x3C, 0x64, 0xB0, 0x00, 0x05, 0x80, 0x3C, 0x40, 0x90}));
  echorun();
  ASSERT_EQ(p.recording->finish(), 1);

  std::vector<std::string> got = readback(path);
  ASSERT_EQ(got.size(), 3 + 1 + 48 + 2 + 3u);
  EXPECT_EQ(got[3], "1@0 0: sysex 10 41 10 42 12 40 00 7F 00 41 F7");
  EXPECT_EQ(got[4], "1@0 0: rawmessage 176 2 00 00");
  EXPECT_EQ(got[51], "1@0 0: rawmessage 207 1 00");
  // start looked at 10 ms, each status byte 10 ms later
  EXPECT_EQ(got[52], "1@10 10: rawmessage 144 2 3C 64");
  EXPECT_EQ(got[53], "1@19 19: rawmessage 128 2 3C 00");
}

}  // namespace
