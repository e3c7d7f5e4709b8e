// keyrelay playing a MIDI file as its live input (KEYRELAY_MPU=song:FILE), headless: the notes
// the song sounds are on the screen the run leaves in KEYRELAY_SCREENSHOT.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/liverun.h"
#include "tests/support/readpng.h"
#include "tests/support/runprog.h"

namespace {

using Bytes = std::string;

Bytes be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A format 0 file, 96 ticks per quarter note, with one track of these bytes.
Bytes smf0(const Bytes& track) {
  return Bytes("MThd\0\0\0\6\0\0\0\1\0\x60", 14) + "MTrk" + be32(uint32_t(track.size())) + track;
}

// The main thread of pid is blocked in poll(), where the machine waits for input.
bool inpoll(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
  long nr = -1;
  if (!(f >> nr)) return false;  // "running"
#ifdef SYS_poll
  if (nr == SYS_poll) return true;
#endif
  return nr == SYS_ppoll;
}

// Waits until the run has taken the input that was waiting: its main thread seen in poll()
// twice, 20 ms apart. Before it takes waiting input it can wait at most once, for the machine
// time charged until then, which is a few milliseconds; the second sighting is a later wait.
bool waitidle(pid_t pid, int ms = 10000) {
  long long first = -1;
  return waituntil(
      [&] {
        if (!inpoll(pid)) return false;
        long long now = monotonicms();
        if (first < 0) first = now;
        return now - first >= 20;
      },
      ms);
}

// Which palette entries of the note range (128-191) are in channel c's row of notes.
std::string notecolours(const Png& p, int c) {
  std::string seen;
  for (int y = 9 + 9 * c; y < 9 + 9 * c + 8; y++)
    for (int x = 67; x < 320; x++) {
      int e = p.pixels[size_t(y) * 320 + x];
      if (e >= 128 && e <= 191 && seen.find(std::to_string(e)) == std::string::npos)
        seen += (seen.empty() ? "" : " ") + std::to_string(e);
    }
  return seen;
}

TEST(SongRun, TheSongsNotesShowOnTheScreen) {
  TempDir d;
  {
    // Channel 1 C4 and E4 at velocity 100 and channel 10 a kick at 127, for two minutes.
    static const char track[] =
        "\x00\xC0\x28"                                          // channel 1: violin
        "\x00\x90\x3C\x64\x00\x40\x64"                          // C4, E4 under running status
        "\x00\x99\x24\x7F"                                      // the kick
        "\x81\xB4\x00\x80\x3C\x40\x00\x40\x40\x00\x89\x24\x40"  // all off at 23040
        "\x00\xFF\x2F\x00";
    std::ofstream(d / "song.mid") << smf0(Bytes(track, sizeof track - 1));
  }
  LiveRun run({}, {{"KEYRELAY_MPU", "song:song.mid"}, {"KEYRELAY_SCREENSHOT", d / "last.png"}},
              d.path());
  ASSERT_TRUE(run.waitready()) << readfile(d / "stderr");
  ASSERT_TRUE(waitidle(run.pid())) << "the run never went idle";
  run.type("\x1b");
  ASSERT_EQ(run.wait(), 0);
  EXPECT_EQ(readfile(d / "stderr"), "");

  Png p;
  ASSERT_TRUE(readpng(d / "last.png", p));
  ASSERT_EQ(p.w, 320);
  // A note's shade is 128 + velocity / 2, its edges a shade darker.
  EXPECT_NE(notecolours(p, 0).find("178"), std::string::npos) << notecolours(p, 0);
  EXPECT_NE(notecolours(p, 9).find("191"), std::string::npos) << notecolours(p, 9);
  for (int c : {1, 2, 8, 10, 15}) EXPECT_EQ(notecolours(p, c), "") << "channel " << c + 1;
}

TEST(SongRun, ASongThatBeginsInSilencePlaysWhenItsFirstNoteIsDue) {
  TempDir d;
  {
    // A tempo at the start, then channel 3 G4 a quarter of a second in, held for two minutes.
    static const char track[] =
        "\x00\xFF\x51\x03\x07\xA1\x20"   // 500000 us a quarter note
        "\x30\x92\x43\x64"                // G4 at 48 ticks: 250 ms
        "\x81\xB4\x00\x82\x43\x40"       // off at 23088
        "\x00\xFF\x2F\x00";
    std::ofstream(d / "late.mid") << smf0(Bytes(track, sizeof track - 1));
  }
  LiveRun run({}, {{"KEYRELAY_MPU", "song:late.mid"}, {"KEYRELAY_SCREENSHOT", d / "last.png"}},
              d.path());
  ASSERT_TRUE(run.waitready()) << readfile(d / "stderr");
  // The song's clock starts when the run first reads, after the beep: past a quarter second
  // from then, and the run idle again, the note has come.
  const long long ready = monotonicms();
  ASSERT_TRUE(waituntil([&] { return monotonicms() - ready >= 300; }, 2000));
  ASSERT_TRUE(waitidle(run.pid())) << "the run never went idle";
  run.type("\x1b");
  ASSERT_EQ(run.wait(), 0);
  EXPECT_EQ(readfile(d / "stderr"), "");
  Png p;
  ASSERT_TRUE(readpng(d / "last.png", p));
  EXPECT_NE(notecolours(p, 2).find("178"), std::string::npos) << "no note on channel 3";
}

}  // namespace
