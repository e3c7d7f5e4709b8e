// The tools over smfkit, run as a user runs them: smfdump's times from the tempo map, and
// smfremap's maps, drops, errors and its all-or-nothing replacement of OUT.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/midi/smfbuild.h"
#include "tests/support/runprog.h"
#include "tests/support/testfiles.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

namespace {

// The stream is flushed and closed on return, so a program started next sees the whole file.
void save(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A newline at the very end adds no empty entry, while blank lines between others are kept.
std::vector<std::string> outlines(const std::string& out) {
  std::vector<std::string> v;
  std::stringstream in(out);
  std::string l;
  while (std::getline(in, l)) v.push_back(l);
  return v;
}

std::vector<std::string> dump(const Bytes& file) {
  TempDir dir;
  save(dir / "f.mid", file);
  RunResult r = runprog(SMFDUMP_BIN, {dir / "f.mid"});
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void. The
  // lines are returned even after a failure.
  EXPECT_EQ(r.exitcode, 0) << r.err;
  return outlines(r.out);
}

// The value is stored high byte first: 3 * 65536 + 208 * 256 + 144 = 250000. With division 96, 96
// ticks then last 250 ms.
const Bytes tempo250 = {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90};   // 250000 us per quarter
const Bytes tempo1000 = {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};  // 1000000

// Without a tempo event a quarter lasts 500 ms. In the second case 96 ticks take 500 ms, then 96
// more at 250 ms a quarter make 750. For time code the high byte is the negative frame rate: E7 is
// -25 and 28 is 40 ticks, so 1000 ticks make a second. E3 is -29, which counts as 29.97 frames, so
// 2997 ticks of 100 a frame make a second too.
TEST(Smfdump, MillisecondsFromTheTempoMap) {
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> lines;
  } cases[] = {
      {"format 1: the first track's tempo changes time the second track",
       smf({cat({{0x00}, tempo250, {0x60}, tempo1000}),
            {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3E, 0x40, 0x60, 0x40, 0x40}}),
       {"1 96 250 metatempo - 1000000", "2 0 0 noteon 0 60 64", "2 96 250 noteon 0 62 64",
        "2 192 1250 noteon 0 64 64"}},
      {"format 1: on one tick the last tempo in track order wins",
       smf({cat({{0x60}, tempo1000}), cat({{0x60}, tempo250}), {0x00, 0x90, 0x3C, 0x40, 0x81, 0x40, 0x3E, 0x40}}),
       {"3 0 0 noteon 0 60 64", "3 192 750 noteon 0 62 64"}},
      {"format 0: a tempo change inside the one track",
       smf({cat({{0x00}, tempo250, {0x60, 0x90, 0x3C, 0x40, 0x00}, tempo1000,
                 {0x60, 0x3E, 0x40}})}, 0),
       {"1 96 250 noteon 0 60 64", "1 192 1250 noteon 0 62 64"}},
      {"format 2: each track's own tempo only",
       smf({cat({{0x00}, tempo250, {0x60, 0x90, 0x3C, 0x40}}), {0x60, 0x90, 0x3C, 0x40}}, 2),
       {"1 96 250 noteon 0 60 64", "2 96 500 noteon 0 60 64"}},
      {"time code: 25 frames of 40 ticks, a millisecond each",
       smf({{0x87, 0x68, 0x90, 0x3C, 0x40}}, 0, static_cast<int16_t>(0xE728)),
       {"1 1000 1000 noteon 0 60 64"}},
      {"time code: 29.97 frames of 100 ticks",
       smf({{0x97, 0x35, 0x90, 0x3C, 0x40}}, 0, static_cast<int16_t>(0xE364)),
       {"1 2997 1000 noteon 0 60 64"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The listed lines must all occur, but their order is not checked and other lines may stand
    // beside them.
    EXPECT_THAT(dump(c.file), IsSupersetOf(c.lines));
  }
}

TEST(Smfdump, TrackCountFrom32768Up) {
  TempDir dir;
  // 32768 wraps to -32768 in the cast, which is stored as 80 00; the reader has to take those
  // bytes as unsigned to report 32768.
  save(dir / "f.mid", cat({header(1, static_cast<int16_t>(32768), 96), chunk("MTrk", {0x00, 0xF8})}));
  RunResult r = runprog(SMFDUMP_BIN, {dir / "f.mid"});
  EXPECT_EQ(r.exitcode, 1);  // only one of them is there
  EXPECT_THAT(outlines(r.out), IsSupersetOf({"header format 1 tracks 32768 division 96",
                                             "1 0 0 timingclock -",
                                             "2 0 0 error - missing midi track MTrk"}));
}

// An escape (a song select sent as it is) before the events a reader must not swallow, and a
// split exclusive in three packets with a note between them: an XG reset, once joined.
const Bytes escapedpackets = smf({{
    0x00, 0xF7, 0x02, 0xF3, 0x01,                          // escape: song select 1
    0x00, 0xFF, 0x02, 0x01, 'c',                           // copyright
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,              // tempo
    0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,        // 4/4
    0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,        // GM reset
    0x00, 0xF0, 0x03, 0x43, 0x10, 0x4C,                    // split: the first packet
    0x10, 0x90, 0x3C, 0x40,                                // a note between
    0x10, 0xF7, 0x04, 0x00, 0x00, 0x7E, 0x00,              // the next
    0x10, 0xF7, 0x01, 0xF7,                                // the last
    0x00, 0xFF, 0x2F, 0x00}}, 0);

TEST(Smfdump, AnEscapeAndASplitExclusiveAreReadByTheirLengths) {
  EXPECT_THAT(dump(escapedpackets),
              IsSupersetOf({"1 0 0 escape - 2 F3 01", "1 0 0 metatext - 2 copyright \"c\"",
                            "1 0 0 metatempo - 500000", "1 0 0 metatimesignature - 4 4 24 8",
                            "1 0 0 gmsystemon -", "1 16 83 noteon 0 60 64",
                            "1 48 250 xgsystemon -"}));
  for (const std::string& l : dump(escapedpackets)) EXPECT_THAT(l, Not(HasSubstr("error")));
}

TEST(Smfremap, CopiesAnEscapeAndASplitExclusiveAsTheyAre) {
  TempDir dir;
  save(dir / "in.mid", escapedpackets);
  RunResult r = runprog(SMFREMAP_BIN, {dir / "in.mid", dir / "out.mid"});
  ASSERT_EQ(r.exitcode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(contents(dir / "out.mid"), escapedpackets);
}

TEST(Smfremap, BytesAfterTheLastTrackAreSaidNotLost) {
  TempDir dir;
  const Bytes one = smf({{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}}, 0);
  save(dir / "in.mid", cat({one, one}));  // a second whole copy behind the first
  RunResult r = runprog(SMFREMAP_BIN, {dir / "in.mid", dir / "out.mid"});
  ASSERT_EQ(r.exitcode, 0) << r.err;
  EXPECT_EQ(r.err, "smfremap: " + (dir / "in.mid") + ": " + std::to_string(one.size()) +
                       " bytes after its last track (of 1) are not copied\n");
  EXPECT_EQ(contents(dir / "out.mid"), one);
}

// Channels 1, 2 and 10 (0, 1 and 9 inside), with a channel prefix for channel 1.
Bytes remapinput() {
  // The events fall on ticks 0, 16 and 32. The data has no end-of-track event of its own.
  return smf({{0x00, 0xFF, 0x20, 0x01, 0x00, 0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x3E, 0x40,
               0x10, 0x99, 0x24, 0x60, 0x10, 0x80, 0x3C, 0x00, 0x00, 0x81, 0x3E, 0x00}});
}

// Each channel is mapped once, from its input value: channel 1 goes to 10 and is not carried on to
// 16 by the second map. Both ways of giving an option's value are used, with an equals sign and as
// a separate argument.
TEST(Smfremap, MapsAndDrops) {
  TempDir dir;
  save(dir / "in.mid", remapinput());
  RunResult r = runprog(SMFREMAP_BIN, {dir / "in.mid", dir / "out.mid", "--map", "1:10",
                                       "--drop=2", "--map", "10:16"});
  ASSERT_EQ(r.exitcode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  Recorder out((dir / "out.mid").c_str(), BS_READ);
  out.withtimes = true;
  ASSERT_EQ(out.readfile(), 1);
  // The channel prefix follows the map as the notes do. The 21 bytes are the prefix (5), three
  // notes (4 each) and an end of track (4). At 500 ms a quarter, tick 16 is 83.3 ms and tick 32 is
  // 166.7 ms, both cut to whole milliseconds.
  EXPECT_THAT(out.calls,
              ElementsAre("0@0 0: fileheader 1 1 96", "1@0 0: trackbegin 1 21 -2",
                          "1@0 0: metachannelprefix 9", "1@0 0: noteon 9 60 64",
                          "1@16 83: noteon 15 36 96", "1@32 166: noteoff 9 60 0",
                          "1@32 166: metaendoftrack", "1@32 166: trackfinish 1",
                          "1@32 166: endoffile"));
}

TEST(Smfremap, InPlaceAndPermissionsKept) {
  TempDir dir;
  const std::string f = dir / "song.mid";
  save(f, remapinput());
  // 0640 differs from the 0600 that mkstemp gives a new file and from the usual 0644, so the check
  // below can tell kept permissions from default ones.
  ASSERT_EQ(chmod(f.c_str(), 0640), 0);
  RunResult r = runprog(SMFREMAP_BIN, {f, f, "--drop", "10"});
  ASSERT_EQ(r.exitcode, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  Recorder out(f.c_str(), BS_READ);
  ASSERT_EQ(out.readfile(), 1);
  // Channel 10 on the command line is 9 in the calls. The next check makes sure that the other
  // channels were not dropped with it.
  EXPECT_THAT(out.calls, Not(Contains(HasSubstr("noteon 9"))));
  EXPECT_THAT(out.calls, Contains("noteon 1 62 64"));
}

TEST(Smfremap, AFailedRunLeavesOutAsItWas) {
  struct Case {
    const char* what;
    Bytes in;
    std::vector<std::string> args;  // after IN OUT
    const char* message;
  } cases[] = {
      {"not a MIDI file", {'n', 'o', 'p', 'e'}, {}, "in.mid: missing midi header MThd"},
      {"a track cut short", cat({header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0x90}}),
       {}, "in.mid: unexpected end of file"},
      {"a channel out of range", remapinput(), {"--map", "0:3"},
       "--map takes FROM:TO with channels 1-16, not '0:3'"},
      {"a drop without its channel", remapinput(), {"--drop"}, "--drop needs a value"},
      {"an unknown option", remapinput(), {"--remap", "1:2"}, "unknown option --remap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    save(dir / "in.mid", c.in);
    // OUT exists beforehand with known contents, so both a removed and a rewritten file would be
    // noticed.
    save(dir / "out.mid", {'o', 'l', 'd'});
    std::vector<std::string> args = {dir / "in.mid", dir / "out.mid"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runprog(SMFREMAP_BIN, args);
    EXPECT_EQ(r.exitcode, 1);
    // Only part of the message is compared, since the path of the temporary directory changes with
    // each run.
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_EQ(readfile(dir / "out.mid"), "old");
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    // The two files are in.mid and out.mid.
    EXPECT_EQ(files, 2u);  // no temporary file left behind
  }
}

// Every name in a folder but IN.
std::vector<std::string> besidein(const TempDir& dir) {
  std::vector<std::string> v = dirnames(dir.path());
  std::erase(v, "in.mid");
  return v;
}

// OUT as a FIFO, a device or a symbolic link stays what it is: a FIFO's reader or a device
// gets the copy, a link's target is replaced.
TEST(Smfremap, OutKeepsWhatItIs) {
  using enum OutKind;
  TempDir ref;
  save(ref / "in.mid", remapinput());
  ASSERT_EQ(runprog(SMFREMAP_BIN, {ref / "in.mid", ref / "out.mid", "--drop", "2"}).exitcode, 0);
  const std::string want = readfile(ref / "out.mid");
  for (const OutCase& c : kOutCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    save(dir / "in.mid", remapinput());
    const std::string out = dir / "out";
    const MadeOut made = makeout(c.kind, out, "real.mid");
    if (!made.allowed) GTEST_SKIP() << "mknod not allowed";
    RunResult r = runprog(SMFREMAP_BIN, {dir / "in.mid", out, "--drop", "2"});
    if (c.err) {
      EXPECT_EQ(r.exitcode, 1);
      EXPECT_THAT(r.err, HasSubstr(c.err));
      EXPECT_THAT(r.err, HasSubstr(out + " left as it was"));
    } else {
      EXPECT_EQ(r.exitcode, 0);
      EXPECT_EQ(r.err, "");
    }
    const std::string got = keptas(c.kind, out, made, "real.mid");
    if (c.kind == FifoRead || c.kind == LinkToFile || c.kind == LinkToNothing) {
      EXPECT_EQ(got, want);
    }
    std::vector<std::string> names = {"out"};
    if (c.kind == LinkToFile || c.kind == LinkToNothing || c.kind == LinkToFull)
      names.push_back("real.mid");
    EXPECT_EQ(besidein(dir), names);
  }
}

// A copy that outgrows the file-size limit is a write error like any other: OUT as it was
// and nothing beside it.
TEST(Smfremap, AFileSizeLimitLeavesOutAsItWas) {
  Bytes track;
  for (int i = 0; i < 8000; i++)
    track.insert(track.end(), {0x00, 0x90, 0x3C, 0x40, 0x00, 0x80, 0x3C, 0x00});
  TempDir dir;
  save(dir / "in.mid", smf({track}));
  save(dir / "out.mid", {'o', 'l', 'd'});
  // ulimit -f counts 512-byte blocks: 16 KB, a quarter of the copy.
  RunResult r = runprog("/bin/sh", {"-c", "ulimit -f 32 && exec \"$0\" \"$@\"", SMFREMAP_BIN,
                                    dir / "in.mid", dir / "out.mid"});
  EXPECT_EQ(r.exitcode, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr(dir / "out.mid: write error"));
  EXPECT_THAT(r.err, HasSubstr(dir / "out.mid left as it was"));
  EXPECT_EQ(readfile(dir / "out.mid"), "old");
  EXPECT_EQ(besidein(dir), std::vector<std::string>{"out.mid"});
}

// What a writer killed in the middle of its copy left beside OUT goes at the next copy to
// OUT; what another live process is writing, or any other name, stays.
TEST(Smfremap, ALaterCopyRemovesWhatAKilledOneLeft) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  TempDir dir;
  save(dir / "in.mid", remapinput());
  const std::string stale = "out.mid.krtmp." + std::to_string(gone) + ".0";
  const std::vector<std::string> kept = {"out.mid.krtmp.1.0",  // pid 1 is always there
                                         "other.mid.krtmp." + std::to_string(gone) + ".0"};
  save(dir / stale, {'h', 'a', 'l', 'f'});
  for (const std::string& k : kept) save(dir / k, {'l', 'i', 'v', 'e'});
  RunResult r = runprog(SMFREMAP_BIN, {dir / "in.mid", dir / "out.mid"});
  ASSERT_EQ(r.exitcode, 0) << r.err;
  std::vector<std::string> want = kept;
  want.push_back("out.mid");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(besidein(dir), want);
}

// Format 0 at 480 ticks a quarter and the default 120 beats per minute: C4 from 0 to 480, D4
// struck at 960, a pause, D4's off, then five events (a note, one under running status, a
// sysex, a text, the end of track). 7,200,000 ticks (2 h 5 min) passes the clock's hour rule;
// 2^24 ticks is no delta a file can mean, and the event after it is not read either.
Bytes pausedsong(uint32_t pause) {
  return smf({cat({{0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80, 0x3C, 0x00, 0x83, 0x60, 0x90, 0x3E, 0x40},
                   varlen(pause),
                   {0x80, 0x3E, 0x00, 0x83, 0x60, 0x90, 0x40, 0x40, 0x00, 0x41, 0x40,
                    0x83, 0x60, 0xF0, 0x03, 0x7E, 0x01, 0xF7,
                    0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x00, 0xFF, 0x2F, 0x00}})},
             0, 480);
}

struct PauseCase {
  const char* what;
  Bytes file;
  const char* cut;  // what the tools say after "PROG: FILE: "
  int unread;
  bool offread;  // D4's off after the pause was read
};
std::vector<PauseCase> pausecases() {
  return {
      {"the clock's hour rule", pausedsong(7200000),
       "track 1: a pause of 7200000 ticks at tick 960 is taken for a mistake; ", 5, true},
      {"a delta of 2^24 ticks", pausedsong(maxdelta),
       "track 1: a pause of 16777216 ticks at tick 960 is taken for a mistake; ", 6, false},
      {"in the second track, one event after it",
       smf({{0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00},
            cat({{0x00, 0x91, 0x3C, 0x40, 0x30, 0x81, 0x3C, 0x00}, varlen(maxdelta), {0x91, 0x3E, 0x40}})}),
       "track 2: a pause of 16777216 ticks at tick 48 is taken for a mistake; ", 1, false},
  };
}

std::string events(int n) { return std::to_string(n) + (n == 1 ? " event" : " events"); }

TEST(Smfdump, APauseTakenForAMistakeIsSaidAndFailsTheRun) {
  for (const PauseCase& c : pausecases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string f = dir / "f.mid";
    save(f, c.file);
    RunResult r = runprog(SMFDUMP_BIN, {f});
    EXPECT_EQ(r.exitcode, 1);
    EXPECT_EQ(r.err, "smfdump: " + f + ": " + c.cut + events(c.unread) +
                         (c.unread == 1 ? " after it was" : " after it were") + " not read\n");
    // What was read is still printed, up to the end of the file.
    std::vector<std::string> lines = outlines(r.out);
    EXPECT_THAT(lines, Contains(HasSubstr("noteon 0 60 64")));
    EXPECT_EQ(lines.back(), "endoffile");
    if (c.offread) {
      EXPECT_THAT(lines, Contains("1 7200960 7501000 noteoff 0 62 0"));
    }
    EXPECT_THAT(lines, Not(Contains(HasSubstr("noteon 0 64 64"))));
  }
}

TEST(Smfremap, APauseTakenForAMistakeIsRefusedRatherThanLoseTheRest) {
  for (const PauseCase& c : pausecases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    save(dir / "in.mid", c.file);
    save(dir / "out.mid", {'o', 'l', 'd'});
    RunResult r = runprog(SMFREMAP_BIN, {dir / "in.mid", dir / "out.mid"});
    EXPECT_EQ(r.exitcode, 1);
    std::vector<std::string> err = outlines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0], "smfremap: " + (dir / "in.mid") + ": " + c.cut + events(c.unread) +
                          " after it would be lost");
    EXPECT_THAT(r.err, Not(HasSubstr("Unrealistic"))) << "said once, by the line above";
    EXPECT_EQ(readfile(dir / "out.mid"), "old");
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
  }
}

// Help goes to standard output with exit code 0, while errors go to standard error with exit code
// 1. The error texts are compared in full, including the system's own wording for a missing file.
TEST(Smfremap, CommandLine) {
  RunResult help = runprog(SMFREMAP_BIN, {"--help"});
  EXPECT_EQ(help.exitcode, 0);
  EXPECT_THAT(help.out, ::testing::StartsWith("Usage: smfremap [--help] IN OUT"));
  EXPECT_EQ(help.err, "");
  RunResult none = runprog(SMFREMAP_BIN, {});
  EXPECT_EQ(none.exitcode, 1);
  EXPECT_EQ(none.err, "smfremap: needs IN and OUT\nTry 'smfremap --help'.\n");
  RunResult missing = runprog(SMFREMAP_BIN, {"/nonexistent/in.mid", "/tmp/x.mid"});
  EXPECT_EQ(missing.exitcode, 1);
  EXPECT_EQ(missing.err, "smfremap: cannot open /nonexistent/in.mid: No such file or directory\n");
}

}  // namespace
