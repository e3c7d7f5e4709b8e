// The song link: what of a MIDI file reaches the wire, when each instant is handed to the card
// (on a clock the test turns), the loop with its note offs, a link held up, files that cannot
// be played, and the real timer waking the pacer.
#include "platform/links/songlink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/links/openlink.h"
#include "platform/links/songplayer.h"
#include "platform/machine/pacer.h"
#include "tests/midi/corpus.h"
#include "tests/midi/smfbuild.h"
#include "tests/support/cardside.h"
#include "tests/support/runprog.h"

namespace {

using namespace platform;

std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  char t[4];
  for (uint8_t c : b) {
    std::snprintf(t, sizeof t, "%s%02X", s.empty() ? "" : " ", c);
    s += t;
  }
  return s;
}

// A clock that stands still until the test moves it; it wakes nobody.
class TestClock : public SongClock {
 public:
  explicit TestClock(int64_t& now, int64_t& alarm) : now_(now), alarm_(alarm) {}
  int64_t now() override { return now_; }
  void alarm(int64_t at) override { alarm_ = at; }
  int fd() const override { return -1; }

 private:
  int64_t& now_;
  int64_t& alarm_;
};

constexpr int64_t T0 = 5000000;  // where the test clock starts: any time will do

// A song link over bytes written to a file, on the test clock.
struct Song {
  explicit Song(const Bytes& b) : file(b) {
    LinkSpec spec;
    spec.text = "song:" + file.path;
    spec.path = file.path;
    link = opensonglink(spec, why, std::make_unique<TestClock>(now, alarm));
    if (link) card = std::make_unique<CardSide>(*link);
  }
  // What the card can take now, up to what waits behind it.
  std::string take() { return hex(card->readall()); }
  // The clock moved to t and the link woken as its timer would.
  std::string at(int64_t t) {
    now = t;
    link->onwake(POLLIN);
    return take();
  }
  TempFile file;
  int64_t now = T0, alarm = -1;
  std::string why;
  std::unique_ptr<SongLink> link;
  std::unique_ptr<CardSide> card;
};

// The bytes of every message in q, which is emptied.
std::vector<uint8_t> drained(InQueue& q) {
  std::vector<uint8_t> b;
  for (; !q.empty(); q.pop()) {
    const MidiMessage m = q.front();
    b.insert(b.end(), m.bytes, m.bytes + m.length);
  }
  return b;
}

// The wire bytes of one pass of a file, its instants apart with " | ", and the time of each.
struct Pass {
  std::string bytes;
  std::vector<int64_t> times;
  int64_t end = 0;
};
Pass playpass(const Bytes& b) {
  Pass p;
  FILE* f = fmemopen(const_cast<uint8_t*>(b.data()), b.size(), "rb");
  std::string why;
  auto player = SongPlayer::load(f, why);
  if (!player) {
    std::fclose(f);
    p.bytes = "refused: " + why;
    return p;
  }
  InQueue out;
  for (int64_t t; player->next(out, t);) {
    p.bytes += (p.bytes.empty() ? "" : " | ") + hex(drained(out));
    p.times.push_back(t);
  }
  p.end = player->endus();
  player.reset();
  std::fclose(f);
  return p;
}

TEST(SongPlayer, ChannelMessagesAndSysexReachTheWireMetaAndSystemEventsDoNot) {
  struct Case {
    const char* what;
    Bytes track;
    const char* wire;
  } cases[] = {
      {"running status is spelled out on the wire",
       {0x00, 0x90, 0x3C, 0x40,  // note on
        0x00, 0x3E, 0x40,        // another under running status
        0x60, 0x3C, 0x00,        // and off at 96 by velocity 0
        0x00, 0x3E, 0x00},
       "90 3C 40 90 3E 40 | 90 3C 00 90 3E 00"},
      {"every kind of channel message, as in the file",
       {0x00, 0xA1, 0x3C, 0x20, 0x00, 0xB1, 0x07, 0x64, 0x00, 0xC1, 0x05, 0x00, 0xD1, 0x30,
        0x00, 0xE1, 0x00, 0x60},
       "A1 3C 20 B1 07 64 C1 05 D1 30 E1 00 60"},
      {"a sensitivity (registered parameter 0) goes out as its three control changes",
       {0x00, 0xB2, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x0C},
       "B2 65 00 B2 64 00 B2 06 0C"},
      {"meta events, song position and real-time events are not wire bytes",
       {0x00, 0xFF, 0x01, 0x02, 'h', 'i',  // text
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo
        0x00, 0xF2, 0x10, 0x00,  // song position
        0x00, 0xF8,              // timing clock
        0x00, 0x90, 0x3C, 0x40},
       "90 3C 40"},
      {"a system-exclusive message, a reset among them, gets its F0 back",
       {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
       "F0 7E 7F 09 01 F7"},
      {"a status byte inside a system-exclusive message would end it: it is left out",
       {0x00, 0xF0, 0x04, 0x43, 0x90, 0x10, 0xF7, 0x00, 0x90, 0x3C, 0x40}, "90 3C 40"},
      {"an F7 event (an escape) is no message of its own",
       {0x00, 0xF7, 0x03, 0x43, 0x10, 0xF7, 0x00, 0x90, 0x3C, 0x40}, "90 3C 40"},
      {"a split exclusive goes out whole when its last packet comes",
       {0x00, 0xF0, 0x03, 0x43, 0x10, 0x4C,           // the first packet
        0x00, 0x90, 0x3C, 0x40,                       // a note between
        0x30, 0xF7, 0x04, 0x00, 0x00, 0x7E, 0x00,     // more, a quarter beat on
        0x30, 0xF7, 0x01, 0xF7},                      // the end
       "90 3C 40 | F0 43 10 4C 00 00 7E 00 F7"},
      {"a data byte with its top bit set would read as a status: its message is left out",
       {0x00, 0x90, 0x3C, 0xC8, 0x00, 0x90, 0x3D, 0x40}, "90 3D 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes t = c.track;
    t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(playpass(smf({t})).bytes, c.wire);
  }
}

TEST(SongPlayer, ALongSysexIsCopiedFromTheFile) {
  // Longer than the reader's window, so it comes by position in the file.
  Bytes body(9000, 0x11);
  body.push_back(0xF7);
  Bytes t = {0x00, 0xF0, 0xC6, 0x29};  // length 9001
  t.insert(t.end(), body.begin(), body.end());
  t.insert(t.end(), {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
  Pass p = playpass(smf({t}));
  Bytes want = {0xF0};
  want.insert(want.end(), body.begin(), body.end());
  want.insert(want.end(), {0x90, 0x3C, 0x40});
  EXPECT_EQ(p.bytes, hex(want));
}

TEST(SongPlayer, InstantTimesFollowTheTempoMapAndATimeCodeDivision) {
  // Division 96; 120 beats per minute, then 240 from tick 96 (the conductor track).
  const Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us per beat
                           0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // 250000 at 96
                           0x81, 0x40, 0xFF, 0x2F, 0x00};             // end at 288
  const Bytes notes = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x90, 0x3E, 0x40,  // at 0 and 96
                       0x30, 0x90, 0x40, 0x40, 0x30, 0x80, 0x3C, 0x00,  // at 144 and 192
                       0x00, 0xFF, 0x2F, 0x00};
  Pass p = playpass(smf({conductor, notes}));
  EXPECT_EQ(p.times, (std::vector<int64_t>{0, 500000, 625000, 750000}));
  EXPECT_EQ(p.end, 1000000) << "the end of track counts";

  // 25 frames of 40 ticks: a millisecond a tick, whatever tempo the file sets.
  Bytes smpte = smf({notes}, 0, int16_t(0xE728));
  Pass q = playpass(smpte);
  EXPECT_EQ(q.times, (std::vector<int64_t>{0, 96000, 144000, 192000}));
}

// The tempo halves at 96; the song ends at 288, which is 1 s. At 0 a program, a text event and
// a reset; a note at 0, its off and a second note at 96, that one's off at 192.
const Bytes kSong = smf({
    {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us per beat
     0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // 250000 at 96
     0x81, 0x40, 0xFF, 0x2F, 0x00},             // end at 288
    {0x00, 0xC0, 0x05,                          // program 6
     0x00, 0xFF, 0x01, 0x04, 'd', 'e', 'm', 'o',
     0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
     0x00, 0x90, 0x3C, 0x64,
     0x60, 0x80, 0x3C, 0x40, 0x00, 0x90, 0x3E, 0x64,
     0x60, 0x3E, 0x00,                          // running status, velocity 0
     0x00, 0xFF, 0x2F, 0x00},
});

TEST(SongLink, InstantsReachTheCardWhenDueAndTheSongLoops) {
  Song s(kSong);
  ASSERT_NE(s.link, nullptr) << s.why;
  EXPECT_EQ(s.link->name(), "song:" + s.file.path);
  // The song starts when the card first looks for input.
  EXPECT_EQ(s.take(), "C0 05 F0 7E 7F 09 01 F7 90 3C 64");
  struct Step {
    int64_t due;  // from the start
    const char* bytes;
  } steps[] = {
      {500000, "80 3C 40 90 3E 64"},
      {750000, "90 3E 00"},
      // Nothing sounds at the end (1 s): the song starts over at once.
      {1000000, "C0 05 F0 7E 7F 09 01 F7 90 3C 64"},
      {1500000, "80 3C 40 90 3E 64"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.bytes);
    EXPECT_EQ(s.alarm, T0 + st.due) << "the timer is set for the next instant";
    EXPECT_EQ(s.at(T0 + st.due - 1), "") << "not a microsecond early";
    EXPECT_EQ(s.at(T0 + st.due), st.bytes);
  }
  EXPECT_EQ(s.link->loops(), 1u);

  // What the card sends is taken and counted.
  for (uint8_t b : {0x90, 0x3C, 0x64, 0xF8}) EXPECT_TRUE(s.card->write(b));
  EXPECT_TRUE(s.link->canwrite());
  EXPECT_EQ(s.link->written(), 2u);
}

TEST(SongLink, NotesStillSoundingAtTheEndGetTheirOffsBeforeTheLoop) {
  Song s(smf({{0x00, 0x91, 0x28, 0x50,  // channel 2 E1, never ended
               0x00, 0x99, 0x24, 0x64,  // channel 10 kick, never ended
               0x00, 0x90, 0x3C, 0x40,  // channel 1 C4, ended at 48
               0x30, 0x80, 0x3C, 0x00,
               0x30, 0x90, 0x3C, 0x40,  // struck again at 96 and held
               0x00, 0xFF, 0x2F, 0x00}}));
  ASSERT_NE(s.link, nullptr) << s.why;
  EXPECT_EQ(s.take(), "91 28 50 99 24 64 90 3C 40");
  EXPECT_EQ(s.at(T0 + 250000), "80 3C 00");
  // C4 struck again at 96, where the song ends: then the offs, then the loop's first notes.
  EXPECT_EQ(s.at(T0 + 500000), "90 3C 40 80 3C 40 81 28 40 89 24 40 91 28 50 99 24 64 90 3C 40");
  EXPECT_EQ(s.alarm, T0 + 750000);
}

TEST(SongLink, AnInstantWaitsForTheCardAndALinkHeldUpGoesOnFromThere) {
  Song s(kSong);
  ASSERT_NE(s.link, nullptr) << s.why;
  ASSERT_TRUE(s.link->waiting());
  // While the card has not taken an instant, the next one is not handed over and the link
  // does not ask to be woken for it.
  s.now = T0 + 800000;
  EXPECT_EQ(s.link->wakefd(), -1);
  EXPECT_EQ(s.card->read(), 0xC0);
  // Taken at last: the instants that came due meanwhile follow, one behind the other, without
  // a wake (each the card's look after it took the one before).
  EXPECT_EQ(s.take(), "05 F0 7E 7F 09 01 F7 90 3C 64 80 3C 40 90 3E 64 90 3E 00");
  // A fifth of a second late is caught up: the next pass keeps its time.
  EXPECT_EQ(s.alarm, T0 + 1000000);
  EXPECT_EQ(s.at(T0 + 1200000), "C0 05 F0 7E 7F 09 01 F7 90 3C 64");
  EXPECT_EQ(s.alarm, T0 + 1500000);
  // Five seconds late (the program was busy, the machine asleep): the song goes on from here,
  // its next instant as far after this one as in the file.
  EXPECT_EQ(s.at(T0 + 7000000), "80 3C 40 90 3E 64");
  EXPECT_EQ(s.alarm, T0 + 7000000 + 250000);
  EXPECT_EQ(s.at(T0 + 7250000), "90 3E 00");
}

TEST(SongLink, FilesThatCannotBePlayedAreRefusedWithTheReason) {
  TempFile empty(Bytes{});
  TempFile text(Bytes{'h', 'e', 'l', 'l', 'o'});
  TempFile metaonly(smf({{0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x00, 0xFF, 0x2F, 0x00}}));
  TempFile nodivision(smf({{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}}, 0, 0));
  TempFile notracks(header(1, 0, 96));
  TempFile cutoff(cat({header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0x90, 0x3C}}));
  TempFile badevent(smf({{0x00, 0x90, 0x3C, 0x40, 0x10, 0xF4, 0x00, 0xFF, 0x2F, 0x00}}));
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string spec, why;
  } cases[] = {
      {"song:", "no MIDI file given"},
      {"song:/nonexistent/a.mid", "/nonexistent/a.mid: No such file or directory"},
      {"song:" + empty.path, empty.path + ": empty"},
      {"song:" + dir.path(), dir.path() + ": not a regular file"},
      {"song:" + fifo, fifo + ": not a regular file"},  // and opening it does not wait
      {"song:" + text.path, text.path + ": missing midi header MThd"},
      {"song:" + notracks.path, notracks.path + ": no tracks"},
      {"song:" + nodivision.path, nodivision.path + ": no time division in the header"},
      {"song:" + metaonly.path, metaonly.path + ": nothing to play (no channel messages)"},
      {"song:" + cutoff.path, cutoff.path + ": unexpected end of file"},
      {"song:" + badevent.path, badevent.path + ": unexpected command byte F4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::string why;
    testing::internal::CaptureStderr();
    auto link = openlink(c.spec, why);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the reason is all that is said";
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(why, c.why);
  }
}

TEST(SongLink, APauseTakenForAMistakeIsSaidOnceAndTheSongLoopsBeforeIt) {
  // Format 0 at 480 ticks a quarter, 120 beats per minute: C4 from 0 to 480 (0.5 s), D4 struck
  // at 960 (1 s), the pause, D4's off and two notes more.
  struct Case {
    const char* what;
    uint32_t pause;
  } cases[] = {{"the clock's hour rule (2 h 5 min)", 7200000}, {"a delta of 2^24 ticks", maxdelta}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes b = smf({cat({{0x00, 0x90, 0x3C, 0x40, 0x83, 0x60, 0x80, 0x3C, 0x00, 0x83, 0x60,
                               0x90, 0x3E, 0x40},
                              varlen(c.pause),
                              {0x80, 0x3E, 0x00, 0x83, 0x60, 0x90, 0x40, 0x40, 0x83, 0x60, 0x80,
                               0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00}})},
                        0, 480);
    testing::internal::CaptureStderr();
    Song s(b);
    ASSERT_NE(s.link, nullptr) << s.why;
    EXPECT_EQ(s.take(), "90 3C 40");
    // Twice round the loop: the notes before the pause, D4 ended where the pass ends.
    for (int64_t pass : {0, 1000000}) {
      EXPECT_EQ(s.at(T0 + pass + 500000), "80 3C 00");
      EXPECT_EQ(s.at(T0 + pass + 1000000), "90 3E 40 80 3E 40 90 3C 40");
    }
    EXPECT_EQ(s.link->loops(), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "keyrelay: " + s.link->name() + ": track 1: a pause of " + std::to_string(c.pause) +
                  " ticks at tick 960 is taken for a mistake; the song loops before it, and the "
                  "4 events from there on are never played\n");
  }
}

TEST(SongLink, ASongThatStartsInSilenceIsWokenForItsFirstSound) {
  // A tempo at the start, which is not wire bytes, and the first note a quarter second later:
  // the card's first look finds nothing, so only the timer can bring it.
  Song s(smf({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us a quarter note
               0x30, 0x90, 0x3C, 0x40,                    // C4 at 48 ticks
               0x30, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}}));
  ASSERT_NE(s.link, nullptr) << s.why;
  EXPECT_EQ(s.take(), "");
  EXPECT_EQ(s.alarm, T0 + 250000) << "the timer is set for the first sound";
  EXPECT_EQ(s.at(T0 + 250000), "90 3C 40");
  EXPECT_EQ(s.at(T0 + 500000), "80 3C 40");
}

// When the file's first note on is due, in ms from its start, by the library's own player;
// -1 for none.
int32_t firstnotems(const std::string& path) {
  struct First : TrackPlayer {
    explicit First(const char* n) : TrackPlayer(n, nullptr) {}
    void noteon(int16_t, int16_t, int16_t velocity) override {
      if (velocity > 0 && ms < 0) {
        ms = curms;
        stopflag = 1;
      }
    }
    void error(const char*) override {}
    void warning(const char*) override {}
    int32_t ms = -1;
  } f(path.c_str());
  f.readfile();
  return f.ms;
}

TEST(SongLink, EveryRealSongWhoseNotesAreDueInItsFirstSecondsSendsThem) {
  const std::vector<std::string> files =
      corpus({"openttd-openmsx", "mma", "yoshimi-data"});
  ASSERT_GE(files.size(), 100u) << "the corpus packages are not installed";
  size_t tried = 0, late = 0;
  for (const std::string& path : files) {
    const int32_t due = firstnotems(path);
    if (due < 0 || due > 5000) continue;
    SCOPED_TRACE(path + ", first note at " + std::to_string(due) + " ms");
    std::ifstream in(path, std::ios::binary);
    Song s(Bytes(std::istreambuf_iterator<char>(in), {}));
    ASSERT_NE(s.link, nullptr) << s.why;
    tried++;
    late += due > 0;
    // The link's timer, followed as the pacer would, until a note on has reached the card.
    std::string got = s.take();
    auto noteon = [](const std::string& h) {
      for (size_t i = 0; i + 7 < h.size(); i += 3)
        if (h[i] == '9' && h.compare(i + 6, 2, "00") != 0) return true;
      return false;
    };
    while (!noteon(got)) {
      ASSERT_GE(s.alarm, s.now) << "nothing more is due, and no note has come";
      ASSERT_LE(s.alarm, T0 + (due + 1000) * 1000) << "no note by a second after it was due";
      got = s.at(s.alarm);
    }
  }
  RecordProperty("songs", int(tried));
  RecordProperty("late", int(late));
  EXPECT_GE(tried, 100u);
  EXPECT_GE(late, 3u) << "the corpus has songs that begin in silence";
}

TEST(SongLink, TheTimerWakesThePacerWhenTheNextInstantIsDue) {
  // Two notes 12 ticks (62.5 ms) apart, on the system's clock.
  TempFile f(smf({{0x00, 0x90, 0x3C, 0x40, 0x0C, 0x90, 0x3E, 0x40, 0x00, 0xFF, 0x2F, 0x00}}));
  std::string why;
  auto link = openlink("song:" + f.path, why);
  ASSERT_NE(link, nullptr) << why;
  CardSide card(*link);
  ASSERT_TRUE(card.waiting());
  for (uint8_t b : {0x90, 0x3C, 0x40}) EXPECT_EQ(card.read(), b);
  // The card's one look after it took the first note comes (unless the machine is slow)
  // before the second is due; then only the link's descriptor can bring it.
  for (int i = 0; i < 100 && !card.waiting(); i++) waitevents(100000);
  ASSERT_TRUE(card.waiting());
  for (uint8_t b : {0x90, 0x3E, 0x40}) EXPECT_EQ(card.read(), b);
}

// The demo song as the build writes it: what a demo needs of it, through the player that
// plays it.
TEST(DemoSong, LoopsHalfAMinuteOfChordsBendsAndDrumsForAGsSynth) {
  std::ifstream in(DEMOSONG, std::ios::binary);
  Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(b.empty()) << DEMOSONG;
  FILE* f = fmemopen(b.data(), b.size(), "rb");
  std::string why;
  auto player = SongPlayer::load(f, why);
  ASSERT_NE(player, nullptr) << why;

  InQueue q;
  int64_t at;
  ASSERT_TRUE(player->next(q, at));
  EXPECT_EQ(hex(drained(q)), "F0 41 10 42 12 40 00 7F 00 41 F7") << "the GS reset comes first, alone";
  std::set<int> programmed, sounding, bent;
  size_t widest = 0;  // most notes struck at once on one channel
  while (player->next(q, at)) {
    size_t ons[16] = {};
    for (; !q.empty(); q.pop()) {
      const MidiMessage m = q.front();
      const uint8_t st = m.bytes[0], ch = st & 0x0F;
      if ((st & 0xF0) == 0xC0) programmed.insert(ch);
      if ((st & 0xF0) == 0x90 && m.bytes[2]) sounding.insert(ch), widest = std::max(widest, ++ons[ch]);
      if ((st & 0xF0) == 0xE0 && (m.bytes[1] | m.bytes[2] << 7) != 8192) bent.insert(ch);
    }
  }
  EXPECT_GE(player->endus(), 20000000);
  EXPECT_LE(player->endus(), 40000000);
  EXPECT_TRUE(sounding.count(9)) << "drums on channel 10";
  EXPECT_GE(sounding.size(), 4u);
  EXPECT_EQ(programmed, sounding) << "every channel that plays has its program";
  EXPECT_GE(widest, 3u) << "chords";
  EXPECT_FALSE(bent.empty()) << "a pitch bend";
  player->notesoff(q);
  EXPECT_EQ(hex(drained(q)), "") << "nothing still sounds when the loop starts over";
  player.reset();
  std::fclose(f);
}

}  // namespace
