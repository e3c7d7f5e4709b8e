// The millisecond clock of a track and the tick/millisecond conversions.
#include <gtest/gtest.h>

#include "tests/midi/smfbuild.h"

namespace {

// A file object with a header read: tempo 500000 unless told, the given division.
struct Clock : Recorder {
  explicit Clock(int16_t division, int32_t tempo = 500000)
      : Recorder(smf({}, 0, division)) {
    readheader();
    curtempo = tempo;
  }
};

TEST(Clock, AdvancesExactlyToTheRemainder) {
  struct Case {
    int16_t division;
    int32_t tempo;
    uint32_t ticks;
    int32_t ms, rest;
  } cases[] = {
      {96, 500000, 96, 500, 0},        // q 5, r 20000: a beat is exactly 500 ms
      {96, 500000, 1, 5, 20000},
      {480, 500000, 24, 25, 0},        // q 1, r 20000
      {960, 500000, 1000, 520, 800000},  // q 0: under a millisecond per tick
      {96, 500000, 0, 0, 0},
      {96, 0, 500, 0, 0},              // tempo 0: the clock stands
      {0, 500000, 500, 0, 0},          // no division: the clock stands
      {96, 16777215, 700, 122333, 82500},    // the largest tempo
      {32767, 16777215, 1000000, 512015, 19495000},  // r * t beyond 32 bits
      {-7937, 16777215, 300, 1, 746134204},  // time code: the divisor itself beyond 2^31
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.division << " " << c.tempo << " " << c.ticks);
    Clock k(c.division, c.tempo);
    k.addticks(c.ticks, k.curms, k.msrest);
    EXPECT_EQ(k.curms, c.ms);
    EXPECT_EQ(k.msrest, c.rest);
    EXPECT_TRUE(k.calls.size() == 1) << k.calls.back();  // fileheader only
  }
}

TEST(Clock, SmallStepsAddUpToTheSameTime) {
  Clock k(96);
  for (int i = 0; i < 96 * 60; i++) k.addticks(1, k.curms, k.msrest);
  EXPECT_EQ(k.curms, 30000);
  EXPECT_EQ(k.msrest, 0);
}

TEST(Clock, ResultMayGoElsewhere) {
  Clock k(96);
  int32_t ms = -1, rest = -1;
  k.addticks(96, ms, rest);
  EXPECT_EQ(ms, 500);
  EXPECT_EQ(rest, 0);
  EXPECT_EQ(k.curms, 0);
}

TEST(Clock, UnrealisticPause) {
  struct Case {
    int16_t division;
    uint32_t ticks;
    bool pause;
    int32_t ms;
  } cases[] = {
      {96, 720000, true, 3600000},    // 720 * 5 = 3600 s
      {96, 719999, false, 3749994},   // 719 * 5 < 3600, exact time kept
      {960, 16777215, false, 8738132},  // q 0: only the 2^24 rule applies
      {960, 16777216, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    Clock k(c.division);
    k.addticks(c.ticks, k.curms, k.msrest);
    EXPECT_EQ(k.stopflag, c.pause ? 1 : 0);
    EXPECT_EQ(k.curms, c.ms);
    if (c.pause) {
      EXPECT_EQ(k.calls.back(), "warning: Unrealistic large pause found");
      EXPECT_EQ(k.msrest, 0);
    }
  }
}

// The track read advances its clock through a shortcut for the usual step; every step must
// come out as addticks has it, pauses found unrealistic included, whatever came before.
TEST(Clock, TrackReadStepsAsAddticks) {
  struct Stepper : Clock {
    using Clock::Clock;
    void step(uint32_t t) { advanceclock(t); }
  };
  const int16_t divisions[] = {1, 96, 192, 256, 480, 960, 32767, -7937};  // last: time code
  const int32_t tempos[] = {0, 1, 1000, 250000, 500000, 500001, 999999, 16777215};
  const uint32_t steps[] = {0,      1,      2,       23,       24,       25,      96,
                            1000,   65535,  719999,  720000,   3599999,  3600000, 8000000,
                            0xFFFFFF, 0x1000000, 0x0FFFFFFF};
  int pauses = 0;
  for (int16_t division : divisions) {
    for (int32_t tempo : tempos) {
      SCOPED_TRACE(::testing::Message() << division << " " << tempo);
      Stepper a(division, tempo), b(division, tempo);
      // The same sequence of steps on both, from a remainder that is not 0.
      a.step(3);
      b.addticks(3, b.curms, b.msrest);
      for (uint32_t t : steps) {
        SCOPED_TRACE(t);
        a.stopflag = b.stopflag = 0;
        a.step(t);
        b.addticks(t, b.curms, b.msrest);
        ASSERT_EQ(a.curms, b.curms);
        ASSERT_EQ(a.msrest, b.msrest);
        ASSERT_EQ(a.stopflag, b.stopflag);
        pauses += a.stopflag;
      }
      // A tempo change between steps is seen at once.
      a.curtempo = b.curtempo = tempo / 2 + 1;
      a.step(96);
      b.addticks(96, b.curms, b.msrest);
      EXPECT_EQ(a.curms, b.curms);
      EXPECT_EQ(a.msrest, b.msrest);
      EXPECT_EQ(a.calls, b.calls);  // the same warnings
    }
  }
  EXPECT_GT(pauses, 100);
}

TEST(Clock, PauseOfAnHourInATrackEndsItAfterTheNextEvent) {
  // 720000 ticks at 5 whole ms per tick is an hour: the event after the pause is still read.
  const uint32_t d = 720000;
  Bytes t = {0x00, 0xF8, static_cast<uint8_t>(0x80 | d >> 14), static_cast<uint8_t>(0x80 | (d >> 7 & 0x7F)),
             static_cast<uint8_t>(d & 0x7F), 0xFA, 0x00, 0xFC};
  Recorder r(smf({t}));
  EXPECT_EQ(r.readfile(), 1);
  EXPECT_EQ(r.calls, (std::vector<std::string>{
                         "fileheader 1 1 96", "trackbegin 1 8 -1", "timingclock",
                         "largepause 720000", "warning: Unrealistic large pause found",
                         "songstart", "trackfinish 1", "endoffile"}));
}

TEST(Clock, TempoOfEarlierTracksStaysInForce) {
  Recorder r(smf({{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},  // 1 s per beat
                  {0x60, 0xF8}}));
  ASSERT_EQ(r.readfile(), 1);
  EXPECT_EQ(r.curms, 1000);
}

TEST(Clock, TickAtTime) {
  Clock k(96);
  k.curticks = 1000;
  k.curms = 2000;
  k.msrest = 50000;
  EXPECT_EQ(k.tickattime(2000, 50000), 1000);
  EXPECT_EQ(k.tickattime(2500, 50000), 1096);
  EXPECT_EQ(k.tickattime(1500, 50000), 904);
  EXPECT_EQ(k.tickattime(2005, 70000), 1001);  // exactly one tick later
  EXPECT_EQ(k.tickattime(2005, 69999), 1000);  // just short of it
  EXPECT_EQ(k.tickattime(2000, 10000), 1000);  // less than a tick back
  k.curtempo = 0;
  EXPECT_EQ(k.tickattime(9000, 0), 1000);
}

TEST(Clock, Conversions) {
  Clock k(96);
  EXPECT_EQ(k.tickstoms(100, 500), 500u);  // the larger factor is divided first
  EXPECT_EQ(k.tickstoms(960, 500), 5000u);
  EXPECT_EQ(k.mstoticks(500, 500), 96u);
  EXPECT_EQ(k.mstoticks(100000, 500), 19200u);
  EXPECT_EQ(k.mstoticks(250, 500), 48u);
  Clock none(0);
  EXPECT_EQ(none.tickstoms(100, 500), 0u);
  EXPECT_EQ(none.mstoticks(100, 500), 0u);
  EXPECT_EQ(k.mstoticks(100, 0), 0u);  // would halve 0 for ever
}

}  // namespace
