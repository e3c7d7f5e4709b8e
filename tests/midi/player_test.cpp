// The track player: instants across tracks, the stop rule, progress, refusals and replay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/midi/smfbuild.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Calls = std::vector<std::string>;

namespace {

// A recording player that can run a hook on any call, for instance to set stopflag.
class Player : public RecorderOf<TrackPlayer> {
 public:
  explicit Player(const Bytes& b) : RecorderOf<TrackPlayer>(b) {
    // Recorded lines then start with the track, the tick and the milliseconds, as in "3@48 250: ",
    // and each delta time is a line of its own.
    withtimes = true;
    withdeltas = true;
  }
  // A plain Player stores the hook without running it; HookedPlayer runs it. While it is empty the
  // overrides skip it.
  std::function<void(Player&, const std::string&)> hook;
  // The calls without the file and track frame that playbegin reads again each time.
  Calls events() const {
    Calls out;
    // The leading ": " matches only lines that carry the time prefix, so with withtimes off the
    // frame lines would stay in. Progress and endoffile lines are kept.
    for (const std::string& c : calls) {
      if (c.find(": trackbegin") == std::string::npos &&
          c.find(": trackfinish") == std::string::npos && c.find(": fileheader") == std::string::npos)
        out.push_back(c);
    }
    return out;
  }
};

// Runs the hook after every recorded call.
class HookedPlayer : public Player {
 public:
  using Player::Player;
  void noteon(int16_t c, int16_t n, int16_t v) override {
    // Recording comes first so that calls.back() is the line of this very call when the hook
    // compares it. Only noteon and deltatime run the hook, so no other kind of line can trigger
    // it.
    Player::noteon(c, n, v);
    if (hook) hook(*this, calls.back());
  }
  void deltatime(uint32_t t) override {
    Player::deltatime(t);
    if (hook) hook(*this, calls.back());
  }
};

TEST(TrackPlayer, InstantsMergeTracksInTrackOrder) {
  Player p(smf({
      {0x00, 0x90, 0x3C, 0x40, 0x00, 0x40, 0x40,   // two notes at 0, the second under running status
       0x60, 0x80, 0x3C, 0x00},                    // at 96
      {0x00, 0x91, 0x3E, 0x40,                     // at 0: status again, none carried over
       0x60, 0x81, 0x3E, 0x00},                    // at 96
      {0x30, 0xC2, 0x05,                           // at 48
       0x30, 0xB2, 0x07, 0x64},                    // at 96
  }));
  EXPECT_EQ(p.readfile(), 1);
  // Here deltatime is the gap to the next instant, not a track's own delta. It comes once per
  // instant, from the lowest-numbered track that is due, before the clock moves: track 3's 48 is
  // stamped 3@0 and its event 3@48. At 96 ticks and 500 ms per quarter, 48 ticks are 250 ms.
  EXPECT_THAT(p.events(),
              ElementsAre("1@0 0: deltatime 0", "1@0 0: noteon 0 60 64", "1@0 0: noteon 0 64 64",
                          "2@0 0: noteon 1 62 64", "3@0 0: deltatime 48",
                          "3@48 250: programchange 2 5", "1@48 250: deltatime 48",
                          "1@96 500: noteoff 0 60 0", "2@96 500: noteoff 1 62 0",
                          "3@96 500: volume 2 100", "0@96 500: endoffile"));
}

TEST(TrackPlayer, TempoOfOneTrackTimesTheOthers) {
  // Tempo 1 s per quarter from tick 48 in track 1; track 2's note at 96 is 250 + 500 ms in.
  Player p(smf({{0x30, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, {0x60, 0x90, 0x3C, 0x40}}));
  EXPECT_EQ(p.readfile(), 1);
  EXPECT_THAT(p.events(), ::testing::Contains("2@96 750: noteon 0 60 64"));
}

// Four tracks with two events each at tick 0 and one at tick 10.
Bytes fourtracks() {
  std::vector<Bytes> t;
  for (uint8_t ch = 0; ch < 4; ch++) {
    const uint8_t on = static_cast<uint8_t>(0x90 | ch);
    // Track ch + 1 plays on channel ch. All four tracks are 12 bytes long, so the first one counts
    // as the longest.
    t.push_back({0x00, on, 0x3C, 0x40, 0x00, on, 0x3E, 0x40, 0x0A, on, 0x40, 0x40});
  }
  return smf(t);
}

// Setting stopflag does not cut the instant off at once. In the second case track 1 has already
// given both its notes, so tracks 3 and 4 still give note 60 but not 62, and tick 10 is never
// reached. readfile still returns 1, after progress 100 and endoffile.
TEST(TrackPlayer, StopRuleDeliversOneMoreEventPerTrackAtTheInstant) {
  struct Case {
    const char* what;
    const char* stopat;  // the recorded line whose call sets stopflag
    Calls calls;
  } cases[] = {
      {"in deltatime: every track with an event there delivers exactly one",
       "1@0 0: deltatime 0",
       {"1@0 0: deltatime 0", "1@0 0: noteon 0 60 64", "2@0 0: noteon 1 60 64",
        "3@0 0: noteon 2 60 64", "4@0 0: noteon 3 60 64"}},
      {"in the second track's event: it delivers nothing more, the later two one each",
       "2@0 0: noteon 1 60 64",
       {"1@0 0: deltatime 0", "1@0 0: noteon 0 60 64", "1@0 0: noteon 0 62 64",
        "2@0 0: noteon 1 60 64", "3@0 0: noteon 2 60 64", "4@0 0: noteon 3 60 64"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookedPlayer p(fourtracks());
    p.withprogress = true;
    const std::string stopat = c.stopat;
    p.hook = [stopat](Player& self, const std::string& line) {
      if (line == stopat) self.stopflag = 1;
    };
    EXPECT_EQ(p.readfile(), 1);
    Calls expect = c.calls;
    expect.insert(expect.end(), {"4@0 0: progress 100", "4@0 0: endoffile"});
    Calls got;
    // Of the progress lines only the closing 100 is compared; the percentages on the way there are
    // left out.
    for (const std::string& l : p.events())
      if (l.find("progress") == std::string::npos || l.find("100") != std::string::npos)
        got.push_back(l);
    EXPECT_THAT(got, ElementsAreArray(expect));
  }
}

TEST(TrackPlayer, ProgressRisesStrictlyAndEndsInOneHundred) {
  Bytes longtrack, shorttrack;
  // 60 events of 4 bytes and 5 ticks make 240 bytes and 300 ticks; the short track has 40 bytes
  // and 70 ticks. longesttrack counts from 0, so the second track is 1.
  for (int i = 0; i < 60; i++) longtrack.insert(longtrack.end(), {0x05, 0x90, 0x3C, 0x40});
  for (int i = 0; i < 10; i++) shorttrack.insert(shorttrack.end(), {0x07, 0xB0, 0x07, 0x40});
  Player p(smf({shorttrack, longtrack}));
  p.withprogress = true;
  for (int round = 0; round < 2; round++) {  // a replay starts again from 0
    SCOPED_TRACE(round);
    p.calls.clear();
    ASSERT_EQ(p.readfile(), 1);
    EXPECT_EQ(p.longesttrack, 1);
    std::vector<int> pct;
    for (const std::string& l : p.calls) {
      size_t at = l.find("progress ");
      if (at != std::string::npos) pct.push_back(std::stoi(l.substr(at + 9)));
    }
    // This has to stop the test on a short list, because back() and size() - 2 below need at least
    // two entries.
    ASSERT_GE(pct.size(), 10u);
    EXPECT_EQ(pct.back(), 100);
    for (size_t i = 1; i < pct.size(); i++) EXPECT_LT(pct[i - 1], pct[i]);
    EXPECT_LT(pct[pct.size() - 2], 100);
    // 300 ticks at 500 / 96 ms each are 1562.5 ms, cut to 1562. The same stamp in the second round
    // shows that the clock starts again from 0.
    EXPECT_EQ(p.calls.back(), "0@300 1562: endoffile");
  }
}

TEST(TrackPlayer, ReplayDeliversTheSameAgain) {
  Player p(fourtracks());
  p.withprogress = true;
  ASSERT_EQ(p.readfile(), 1);
  const Calls first = p.events();
  p.calls.clear();
  ASSERT_EQ(p.readfile(), 1);
  EXPECT_EQ(p.events(), first);
  // The two deltas lead to ticks 0 and 10. The four progress lines are one for each event of track
  // 1, the longest, and the closing 100.
  EXPECT_EQ(first.size(), 4u * 3 + 2 + 4 + 1);  // events, deltas, progress, end
}

// The player takes 255 tracks but turns away 256 and 0 without any call, so a caller learns of the
// refusal only from the result and from ntracks being 0.
TEST(TrackPlayer, TrackCounts) {
  struct Case {
    uint16_t count;
    int16_t result;
    size_t events;  // note ons delivered
  } cases[] = {{255, 1, 255}, {256, 0, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<Bytes> tracks(c.count, Bytes{0x00, 0x90, 0x3C, 0x40});
    Player p(smf(tracks));
    EXPECT_EQ(p.readfile(), c.result);
    size_t notes = 0;
    for (const std::string& l : p.calls) notes += l.find("noteon") != std::string::npos;
    EXPECT_EQ(notes, c.events);
    if (c.result == 0) {
      EXPECT_TRUE(p.calls.empty());  // no message either
      EXPECT_EQ(p.ntracks, 0);
    }
  }
}

TEST(TrackPlayer, EmptyTrackIsDoneFromTheStart) {
  Player p(smf({{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}, {}, {0x00, 0x91, 0x3C, 0x40}}));
  // Without the prefix events() could not drop the frame lines, so calls is compared whole. It
  // shows that the frames of all tracks are read before the first event is delivered, and that the
  // track of length 0 delivers nothing.
  p.withtimes = false;
  p.withdeltas = false;
  ASSERT_EQ(p.readfile(), 1);
  EXPECT_THAT(p.calls, ElementsAre("fileheader 1 3 96", "trackbegin 1 8 -1", "trackfinish 1",
                                   "trackbegin 2 0 -1", "trackfinish 2", "trackbegin 3 4 -1",
                                   "trackfinish 3", "noteon 0 60 64", "metaendoftrack",
                                   "noteon 1 60 64", "endoffile"));
}

TEST(TrackPlayer, EqualLengthsMakeTheEarlierTrackTheLongest) {
  Player p(smf({{0x00, 0xF8}, {0x00, 0xFA, 0x00, 0xF8}, {0x00, 0xFC, 0x00, 0xF8}}));
  // The lengths are 2, 4 and 4, so a later track must be strictly longer to take over. playbegin
  // alone sets both fields.
  ASSERT_EQ(p.playbegin(), 1);
  EXPECT_EQ(p.longesttrack, 1);
  EXPECT_EQ(p.longestlength, 4u);
}

TEST(TrackPlayer, ReadErrorEndsThePlayWithoutTheEnd) {
  // Running status does not carry from track 1 into track 2.
  Player p(smf({{0x00, 0x90, 0x3C, 0x40, 0x10, 0x3E, 0x40}, {0x08, 0x3C, 0x40}}));
  p.withprogress = true;
  EXPECT_EQ(p.readfile(), 0);
  // Track 1 is 7 bytes long and one byte, its first delta time, has been read: 1 / 7 gives 14.
  // Track 2 fails at tick 8, 41 ms in, before track 1's next note at 16; neither progress 100 nor
  // endoffile follows.
  EXPECT_THAT(p.events(), ElementsAre("1@0 0: deltatime 0", "1@0 0: progress 14",
                                      "1@0 0: noteon 0 60 64", "2@0 0: deltatime 8",
                                      "2@8 41: error: illegal midi command 3C"));
}

TEST(TrackPlayer, PausesTooLongToBeReal) {
  struct Case {
    const char* what;
    std::vector<Bytes> tracks;
    Calls calls;
  } cases[] = {
      {"a first delta time in any track ends the play before it starts",
       {{0x88, 0x80, 0x80, 0x00, 0xF8}, {0x00, 0xFA}},
       {"1@0 0: largepause 16777216", "1@0 0: warning: Unrealistic large pause found",
        "2@0 0: endoffile"}},
      {"a later one schedules the event that far ahead, where the clock's own rule stops",
       {{0x00, 0xF8, 0x88, 0x80, 0x80, 0x00, 0xFA, 0x00, 0xFC}},
       {"1@0 0: deltatime 0", "1@0 0: timingclock", "1@0 0: largepause 16777216",
        "1@0 0: warning: Unrealistic large pause found", "1@0 0: deltatime 16777216",
        "1@0 0: largepause 16777216", "1@0 0: warning: Unrealistic large pause found",
        "1@16777216 83886080: songstart", "1@16777216 83886080: endoffile"}},
  };
  // The bytes 88 80 80 00 are 8 * 2^21 = 16777216 ticks. The later pause is reported twice, once
  // when the delta time is read and again when it is played. Its songstart is still delivered, the
  // songstop after it is not, and the result stays 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p(smf(c.tracks));
    EXPECT_EQ(p.readfile(), 1);
    EXPECT_THAT(p.events(), ElementsAreArray(c.calls));
  }
}

}  // namespace
