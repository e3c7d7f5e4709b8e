// The MIDI file reader: header search, track chunks, every kind of event and its texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/midi/smfbuild.h"
#include "tests/support/casename.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using Calls = std::vector<std::string>;

namespace {

// The calls of one track's events, without the file and track frame; "result N" last.
Calls events(const Bytes& track, uint16_t options = 0) {
  // The 0 makes this a format 0 file with the one track in it; without that argument smf writes
  // format 1, as the fileheader lines expected further down show.
  Recorder r(smf({track}, 0));
  r.options = options;
  int16_t ok = r.readfile();
  Calls out;
  for (const std::string& c : r.calls) {
    // rfind with position 0 matches only at the start of the string, so this is a prefix test.
    // Warnings and errors are not filtered and stay in the list in the order they came.
    if (c.rfind("fileheader", 0) == 0 || c.rfind("trackbegin", 0) == 0 ||
        c.rfind("trackfinish", 0) == 0 || c == "endoffile")
      continue;
    out.push_back(c);
  }
  // The return value goes in as a last line, so one list comparison checks both the calls and
  // whether the read succeeded.
  out.push_back("result " + std::to_string(ok));
  return out;
}

struct EventCase {
  const char* what;
  // The bare events, each led by its delta time, without a chunk header: events() wraps them in a
  // file.
  Bytes track;
  Calls calls;
};

class Events : public ::testing::TestWithParam<EventCase> {};

TEST_P(Events, Deliver) { EXPECT_THAT(events(GetParam().track), ElementsAreArray(GetParam().calls)); }

// Multi-byte values are worth tracing by hand. Song position 01 02 is sent low seven bits first: 1
// + 2 * 128 = 257. Pitch bend 00 40 gives 64 * 128 = 8192, the centre, and 7F 7F gives 16383. In
// the SMPTE offset, 0x61 holds rate 3 in its bits 5 and 6 and hour 1 below them. The time
// signature's 03 is a power of two, so 06 03 is 6/8, and the key's FA is a signed byte, -6. A note
// on with velocity 0 is expected as noteoff.
INSTANTIATE_TEST_SUITE_P(
    Reader, Events,
    ::testing::Values(
        EventCase{"running status survives a meta event",
                  {0x00, 0x90, 0x3C, 0x40,   // note on 60
                   0x00, 0xFF, 0x01, 0x00,   // empty text
                   0x00, 0x3C, 0x00},        // running status: note on 60 velocity 0
                  {"noteon 0 60 64", "metatext 1 text \"\"", "noteoff 0 60 0", "result 1"}},
        EventCase{"channel messages of every kind",
                  {0x00, 0x83, 0x3C, 0x40,          // note off, velocity kept
                   0x00, 0xA4, 0x3C, 0x22,          // poly pressure
                   0x00, 0xC5, 0x13,                // program
                   0x00, 0xD6, 0x55,                // channel pressure
                   0x00, 0xE7, 0x00, 0x40,          // pitch bend centre
                   0x00, 0xE7, 0x7F, 0x7F},         // pitch bend top
                  {"noteoff 3 60 64", "polypressure 4 60 34", "programchange 5 19",
                   "channelpressure 6 85", "pitchbendchange 7 8192", "pitchbendchange 7 16383",
                   "result 1"}},
        EventCase{"controllers with an operation of their own, and the rest",
                  {0x00, 0xB1, 0, 1,    0x00, 1,   2,    0x00, 2,   3,    0x00, 4,  4,
                   0x00, 5,    5,       0x00, 6,   6,    0x00, 7,   7,    0x00, 10, 8,
                   0x00, 11,   9,       0x00, 32,  10,   0x00, 64,  11,   0x00, 91, 12,
                   0x00, 93,   13,      0x00, 96,  14,   0x00, 97,  15,   0x00, 100, 16,
                   0x00, 101,  17,      0x00, 3,   18,   0x00, 121, 0},
                  {"bankselectmsb 1 1", "modulation 1 2", "breath 1 3", "footcontroller 1 4",
                   "portamentotime 1 5", "dataentry 1 6", "volume 1 7", "pan 1 8",
                   "expression 1 9", "bankselectlsb 1 10", "sustain 1 11", "reverb 1 12",
                   "chorus 1 13", "dataincrement 1 14", "datadecrement 1 15", "rpnlsb 1 16",
                   "rpnmsb 1 17", "controller 1 3 18", "controller 1 121 0", "result 1"}},
        EventCase{"pitch-bend sensitivity written out in full is one call",
                  {0x00, 0xB2, 0x65, 0x00,   // RPN MSB 0
                   0x00, 0xB2, 0x64, 0x00,   // RPN LSB 0
                   0x00, 0xB2, 0x06, 0x02,   // data entry 2 semitones
                   0x00, 0x92, 0x3C, 0x40},
                  {"pitchbendrange 2 2", "noteon 2 60 64", "result 1"}},
        EventCase{"sensitivity under running status stays three events",
                  {0x00, 0xB2, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x02},
                  {"rpnmsb 2 0", "rpnlsb 2 0", "dataentry 2 2", "result 1"}},
        EventCase{"RPN MSB 1 is no sensitivity",
                  {0x00, 0xB2, 0x65, 0x01, 0x00, 0xB2, 0x64, 0x00, 0x00, 0xB2, 0x06, 0x02},
                  {"rpnmsb 2 1", "rpnlsb 2 0", "dataentry 2 2", "result 1"}},
        EventCase{"sensitivity with a delay between its parts stays three events",
                  {0x00, 0xB2, 0x65, 0x00, 0x01, 0xB2, 0x64, 0x00, 0x00, 0xB2, 0x06, 0x02},
                  {"rpnmsb 2 0", "rpnlsb 2 0", "dataentry 2 2", "result 1"}},
        EventCase{"out-of-range data bytes are warned about and passed on",
                  {0x00, 0x90, 0x80, 0x40,   // note 128
                   0x00, 0x90, 0x3C, 0x80,   // velocity 128
                   0x00, 0xB0, 0x07, 0x90,   // controller value 144
                   0x00, 0xC0, 0x85},        // program 133
                  {"warning: invalid note value used", "noteon 0 128 64",
                   "warning: invalid note velocity used", "noteon 0 60 128",
                   "warning: invalid control value used", "volume 0 144",
                   "warning: invalid program used", "programchange 0 133", "result 1"}},
        EventCase{"system common and real-time bytes",
                  {0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x05, 0x00, 0xF6, 0x00, 0xF8,
                   0x00, 0xFA, 0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE},
                  {"songposition 257", "songselect 5", "tunerequest", "timingclock", "songstart",
                   "songcontinue", "songstop", "activesensing", "result 1"}},
        EventCase{"a data byte without running status",
                  {0x00, 0x3C, 0x40},
                  {"error: illegal midi command 3C", "result 0"}},
        EventCase{"an undefined system status",
                  {0x00, 0xF1, 0x00},
                  {"error: unexpected command byte F1", "result 0"}},
        EventCase{"meta events with their own operations",
                  {0x00, 0xFF, 0x00, 0x02, 0x12, 0x34,                    // sequence number
                   0x00, 0xFF, 0x20, 0x01, 0x09,                          // channel prefix
                   0x00, 0xFF, 0x21, 0x01, 0x02,                          // port prefix
                   0x00, 0xFF, 0x54, 0x05, 0x61, 0x02, 0x03, 0x04, 0x05,  // SMPTE, rate 3
                   0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,        // 6/8
                   0x00, 0xFF, 0x59, 0x02, 0xFA, 0x01,                    // 6 flats, minor
                   0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,              // 500000 us
                   0x00, 0xFF, 0x2F, 0x00},
                  {"metasequencenumber 4660", "metachannelprefix 9", "metaportprefix 2",
                   "metasmpteoffset 3 1 2 3 4 5", "metatimesignature 6 8 24 8",
                   "metakeysignature -6 1", "metatempo 500000", "metaendoftrack", "result 1"}},
        EventCase{"meta events that go to meta",
                  {0x00, 0xFF, 0x59, 0x02, 0x08, 0x00,        // key signature out of range
                   0x00, 0xFF, 0x00, 0x01, 0x07,              // sequence number of length 1
                   0x00, 0xFF, 0x58, 0x04, 0x04, 0x0F, 0x18, 0x08,  // denominator 2^15
                   0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41},  // sequencer specific
                  {"meta 89 2 08 00", "meta 0 1 07", "meta 88 4 04 0F 18 08", "meta 127 3 00 00 41",
                   "result 1"}},
        EventCase{"text kinds",
                  {0x00, 0xFF, 0x02, 0x01, 'c', 0x00, 0xFF, 0x03, 0x01, 't', 0x00, 0xFF, 0x04,
                   0x01, 'i', 0x00, 0xFF, 0x05, 0x01, 'l', 0x00, 0xFF, 0x06, 0x01, 'm', 0x00,
                   0xFF, 0x07, 0x01, 'q', 0x00, 0xFF, 0x0A, 0x01, 'x'},
                  {"metatext 2 copyright \"c\"", "metatext 3 trackname \"t\"",
                   "metatext 4 instrument \"i\"", "metatext 5 lyric \"l\"",
                   "metatext 6 marker \"m\"", "metatext 7 cuepoint \"q\"",
                   "metatext 10 null \"x\"", "result 1"}},
        EventCase{"a tempo of length 2 reads three bytes and ends after two",
                  {0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1,   // tempo bytes 07 A1, then...
                   0x20, 0x90, 0x3C, 0x40},              // ...delta 0x20 is the third byte
                  {"metatempo 500000", "noteon 0 60 64", "result 1"}},
        EventCase{"GM system on, with more track data after it",
                  {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00},
                  {"gmsystemon", "metaendoftrack", "result 1"}},
        EventCase{"GS reset to device 0x13, and GS data 7F",
                  {0x00, 0xF0, 0x0A, 0x41, 0x13, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7,
                   0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7,
                   0x00, 0xF0, 0x0A, 0x41, 0x20, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
                  {"gsreset", "gsreset7f", "sysex 10 41 20 42 12 40 00 7F 00 41 F7", "result 1"}},
        EventCase{"XG system on without a length prefix, device 0x13 too",
                  {0x00, 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7,
                   0x00, 0xF0, 0x43, 0x13, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7, 0x00, 0xF8},
                  {"xgsystemon", "xgsystemon", "timingclock", "result 1"}},
        EventCase{"a sysex of one byte more than the reset is no reset",
                  {0x00, 0xF0, 0x06, 0x7E, 0x7F, 0x09, 0x01, 0x00, 0xF7, 0x00, 0xF8},
                  {"sysex 6 7E 7F 09 01 00 F7", "timingclock", "result 1"}},
        EventCase{"a sysex whose F7 never comes, without a length that fits",
                  {0x00, 0xF0, 0x7F, 0x7E, 0x7F, 0x09, 0x01, 0x00, 0x00},
                  {"error: end of sysex not found", "result 0"}},
        EventCase{"no length prefix that fits: the data runs to the first F7",
                  {0x00, 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7F, 0x00, 0xF7, 0x00, 0xF8},
                  {"sysex 8 43 10 4C 00 00 7F 00 F7", "timingclock", "result 1"}},
        EventCase{"an F7 escape is read by its length, and what follows it is read",
                  {0x00, 0xF7, 0x02, 0xF3, 0x01,                      // a song select
                   0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,          // a tempo
                   0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},   // a GM reset
                  {"escape 2 F3 01", "metatempo 500000", "gmsystemon", "result 1"}},
        EventCase{"an escape that happens to end in F7 is still an escape",
                  {0x00, 0xF7, 0x02, 0x43, 0xF7},
                  {"escape 2 43 F7", "result 1"}},
        EventCase{"a split exclusive is joined into one, a reset recognised in it",
                  {0x00, 0xF0, 0x02, 0x7E, 0x7F,        // the first packet, no F7
                   0x10, 0x90, 0x3C, 0x40,              // a note between packets
                   0x10, 0xF7, 0x02, 0x09, 0x01,        // more
                   0x10, 0xF7, 0x01, 0xF7,              // the end
                   0x00, 0xF0, 0x03, 0x43, 0x10, 0x00,  // another, in two packets
                   0x00, 0xF7, 0x02, 0x01, 0xF7},
                  {"noteon 0 60 64", "gmsystemon", "sysex 5 43 10 00 01 F7", "result 1"}},
        EventCase{"a split exclusive cut off by the next one is left out, said once",
                  {0x00, 0xF0, 0x02, 0x43, 0x10,        // never ended
                   0x00, 0xF0, 0x02, 0x01, 0xF7},       // a whole one
                  {"warning: a split system exclusive that never ends is left out",
                   "sysex 2 01 F7", "result 1"}},
        EventCase{"a split exclusive that the track ends in is left out, said once",
                  {0x00, 0xF0, 0x02, 0x43, 0x10, 0x00, 0xFF, 0x2F, 0x00},
                  {"metaendoftrack",
                   "warning: a split system exclusive that never ends is left out",
                   "result 1"}}),
    bywhat{});

// The same events under every option that redirects them.
TEST(Reader, OptionsRedirectGroupsOfEvents) {
  // One event of each channel kind, then a clock, a tempo of 0F 42 40 = 1000000 us, a GM reset and
  // the end of track, so that each option shows both what it redirects and what it leaves alone.
  const Bytes track = {0x00, 0x90, 0x3C, 0x40,  0x00, 0xA0, 0x3C, 0x10,  0x00, 0xB0, 0x07, 0x64,
                       0x00, 0xC0, 0x05,        0x00, 0xD0, 0x20,        0x00, 0xE0, 0x00, 0x40,
                       0x00, 0xF8,              0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,
                       0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,   0x00, 0xFF, 0x2F, 0x00};
  // Some options only work on what others leave. When MF_RAWCONTROLLERS and MF_ALLCONTROLLERS are
  // both set, the raw form wins. MF_ALLMETA sends the tempo to meta, but the end of track keeps
  // its own call. Under MF_RAWSYSTEM the GM reset is still recognised; it takes MF_NORESETS as
  // well to make it a raw message. For a raw meta event the count covers the type and length bytes
  // too: 51 03 0F 42 40 is 5.
  struct Case {
    uint16_t options;
    Calls calls;
  } cases[] = {
      {MF_ALLCONTROLLERS,
       {"noteon 0 60 64", "polypressure 0 60 16", "controller 0 7 100", "programchange 0 5",
        "channelpressure 0 32", "pitchbendchange 0 8192", "timingclock", "metatempo 1000000",
        "gmsystemon", "metaendoftrack", "result 1"}},
      {MF_ALLMETA | MF_NORESETS,
       {"noteon 0 60 64", "polypressure 0 60 16", "volume 0 100", "programchange 0 5",
        "channelpressure 0 32", "pitchbendchange 0 8192", "timingclock", "meta 81 3 0F 42 40",
        "sysex 5 7E 7F 09 01 F7", "metaendoftrack", "result 1"}},
      {MF_RAWNOTES | MF_RAWPOLYPRESSURE | MF_RAWCONTROLLERS | MF_ALLCONTROLLERS | MF_RAWPROGRAM |
           MF_RAWCHANPRESSURE | MF_RAWPITCHBEND,
       {"rawmessage 144 2 3C 40", "rawmessage 160 2 3C 10", "rawmessage 176 2 07 64",
        "rawmessage 192 1 05", "rawmessage 208 1 20", "rawmessage 224 2 00 40", "timingclock",
        "metatempo 1000000", "gmsystemon", "metaendoftrack", "result 1"}},
      {MF_RAWSYSTEM,
       {"noteon 0 60 64", "polypressure 0 60 16", "volume 0 100", "programchange 0 5",
        "channelpressure 0 32", "pitchbendchange 0 8192", "rawmessage 248 0",
        "rawmessage 255 5 51 03 0F 42 40", "gmsystemon", "rawmessage 255 2 2F 00", "result 1"}},
      {MF_RAWSYSTEM | MF_NORESETS,
       {"noteon 0 60 64", "polypressure 0 60 16", "volume 0 100", "programchange 0 5",
        "channelpressure 0 32", "pitchbendchange 0 8192", "rawmessage 248 0",
        "rawmessage 255 5 51 03 0F 42 40", "rawmessage 240 5 7E 7F 09 01 F7",
        "rawmessage 255 2 2F 00", "result 1"}},
      {MF_TRACKSKIP, {"result 1"}},
  };
  // With MF_TRACKSKIP no event is delivered, yet the read succeeds, so the list holds nothing but
  // the result line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_THAT(events(track, c.options), ElementsAreArray(c.calls));
  }
}

// A tempo event updates curtempo only when it is decoded as a tempo. With MF_ALLMETA or
// MF_RAWSYSTEM the same bytes are passed on undecoded and curtempo stays at its starting value of
// 500000 us a beat, so a subclass that uses these options cannot rely on it.
TEST(Reader, TempoChangesOnlyOnTheNormalPath) {
  const Bytes file = smf({{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}});
  for (uint16_t opt : {uint16_t{0}, uint16_t{MF_ALLMETA}, uint16_t{MF_RAWSYSTEM}}) {
    Recorder r(file);
    r.options = opt;
    ASSERT_EQ(r.readfile(), 1);
    EXPECT_EQ(r.curtempo, opt ? 500000 : 1000000) << opt;
  }
}

// Progress is the position before the event's delta time as a whole percentage of the file,
// rounded down. The file has 14 + (8 + 4) + (8 + 8) = 42 bytes. The first event starts at 22, so
// 2200 / 42 gives 52; the second track's events start at 34 and 38, which give 80 and 90. The last
// argument of trackbegin is the track's channel, known before any of its events is delivered.
TEST(Reader, FrameOfAFormat1File) {
  Recorder r(smf({{0x00, 0xFF, 0x2F, 0x00}, {0x00, 0x93, 0x3C, 0x40, 0x00, 0x93, 0x3E, 0x40}}));
  r.withprogress = true;
  EXPECT_EQ(r.readfile(), 1);
  EXPECT_THAT(r.calls, ElementsAre("fileheader 1 2 96", "trackbegin 1 4 -1", "progress 52",
                                   "metaendoftrack", "trackfinish 1", "trackbegin 2 8 3",
                                   "progress 80", "noteon 3 60 64", "progress 90",
                                   "noteon 3 62 64", "trackfinish 2", "progress 100",
                                   "endoffile"));
}

// The scan gives -1 for a track without channel events, -2 for one that uses several channels, and
// otherwise the one channel found. Running status and the bytes of a sysex must be stepped over
// properly: in the third case the scan has to get past F0 02 01 F7 to see channels 5 and 6. In the
// last case the scan stops at the F7 event, so channel 6 after it goes unnoticed and the answer is
// 5.
TEST(Reader, TrackChannelScan) {
  struct Case {
    Bytes track;
    int16_t channel;
  } cases[] = {
      {{0x00, 0xFF, 0x01, 0x01, 'x'}, -1},
      {{0x00, 0x95, 0x3C, 0x40, 0x00, 0x3C, 0x00, 0x00, 0xC5, 0x01}, 5},
      {{0x00, 0xF0, 0x02, 0x01, 0xF7, 0x00, 0x95, 0x3C, 0x40, 0x00, 0xB6, 0x07, 0x10}, -2},
      {{0x00, 0x95, 0x3C, 0x40, 0x00, 0xF7, 0x01, 0xF7, 0x00, 0x96, 0x3C, 0x40}, 5},  // F7 ends it
  };
  for (const Case& c : cases) {
    Recorder r(smf({c.track}));
    ASSERT_EQ(r.readfile(), 1);
    // trackchannel still holds the result of the last track read, which is the file's only one
    // here.
    EXPECT_EQ(r.trackchannel, c.channel);
  }
}

TEST(Reader, HeaderAfterOtherData) {
  // 0x4D is the letter M, so the search meets 128 false starts in a row. After a failed match it
  // has to consider the byte that failed as a possible new start, or the real MThd right behind
  // the last of them would be missed.
  Bytes junk(128, 0x4D);
  Recorder r(cat({junk, smf({{0x00, 0x90, 0x3C, 0x40}})}));
  EXPECT_EQ(r.readfile(), 1);
  EXPECT_EQ(r.calls.front(), "fileheader 1 1 96");
}

TEST(Reader, HeaderFoundAcrossAWindowBoundary) {
  // "MThd" at 8190: the first 8192-byte window holds only "MT".
  Bytes file = cat({Bytes(8190, 0x00), smf({{0x00, 0x90, 0x3C, 0x40}})});
  // The file must be read through the file buffer for the boundary to matter, hence a real file on
  // disk.
  TempFile f(file);
  Recorder r(f.path.c_str(), BS_READ);
  // The 8190 filler bytes only put the boundary inside MThd as long as the buffer is 8192 bytes.
  // With another size the test would still pass but check nothing of the kind, so the size is
  // pinned first.
  ASSERT_EQ(r.getbufsize(), 8192);
  EXPECT_EQ(r.findheader(), 8190);
  // The read finds the header again for itself, although findheader was already called on this
  // object.
  EXPECT_EQ(r.readfile(), 1);
  EXPECT_THAT(r.calls, ::testing::Contains("noteon 0 60 64"));
}

TEST(Reader, HeaderAndChunkErrors) {
  Bytes badlength = {'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 1, 0, 1, 0, 96, 0, 0};
  Bytes format3 = header(3, 1, 96);
  // Two tracks are announced, and a foreign chunk stands where the second belongs. The reader
  // reports it as an error and does not look behind it, so the third chunk's clock never shows up
  // among the calls.
  Bytes strange = cat({header(1, 2, 96), chunk("MTrk", {0x00, 0xF8}), chunk("XFIH", {0x00}),
                       chunk("MTrk", {0x00, 0xF8})});
  struct Case {
    const char* what;
    Bytes file;
    Calls calls;
  } cases[] = {
      {"no header", {'M', 'T', 'h', 'x', 0, 0, 0, 6}, {"error: missing midi header MThd"}},
      {"header length 8", badlength, {"error: illegal midi header"}},
      {"format 3", format3, {"error: invalid midi version"}},
      {"another chunk where a track belongs", strange,
       {"fileheader 1 2 96", "trackbegin 1 2 -1", "timingclock", "trackfinish 1",
        "error: missing midi track MTrk"}},
      {"header cut short",
       {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0},
       {"error: unexpected end of file", "error: unexpected end of file", "fileheader 1 0 0"}},
  };
  // In the last case the file ends after 11 of the header's 14 bytes, within the track count.
  // fileheader is called all the same, after the errors and with 0 for the track count and the
  // division, so an override cannot take its arguments for checked values.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r(c.file);
    EXPECT_EQ(r.readfile(), 0);
    EXPECT_THAT(r.calls, ElementsAreArray(c.calls));
  }
}

TEST(Reader, TrackRunningPastTheEndOfTheFile) {
  // Announces 100 bytes, holds 5: the cut falls inside the second delta time.
  Bytes file = cat({header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 100},
                    {0x00, 0x90, 0x3C, 0x40, 0x81}});
  Recorder r(file);
  // Both errors come before trackbegin, because the scan for the track's channel runs ahead
  // through the data and meets the end first. It has seen channel 0 by then, which trackbegin
  // still reports, but the note itself is not delivered.
  EXPECT_EQ(r.readfile(), 0);
  EXPECT_THAT(r.calls, ElementsAre("fileheader 0 1 96", "error: unexpected end of file",
                                   "error: unexpected end of file", "trackbegin 1 100 0"));
}

TEST(Reader, LengthsFromTheFileDoNotWrap) {
  struct Case {
    const char* what;
    Bytes file;
    const char* last;
  } cases[] = {
      // A chunk length of 2^32 - 1 must not turn into a negative end.
      {"huge chunk length",
       cat({header(0, 1, 96), {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF8}}),
       "error: unexpected end of file"},
      // A meta length of 0x0FFFFFFF cannot be handed on by position: the data is not there.
      {"meta longer than the file",
       smf({{0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}}),
       "error: unexpected end of file"},
      // 32767 tracks announced, one present: the read stops at the second.
      {"track count 32767", cat({header(1, 32767, 96), chunk("MTrk", {0x00, 0xF8})}),
       "error: missing midi track MTrk"},
  };
  // Whatever was delivered before the bad length, the read must end with the error as its last
  // call and return 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r(c.file);
    EXPECT_EQ(r.readfile(), 0);
    EXPECT_EQ(r.calls.back(), c.last);
  }
}

// The track count is an unsigned 16-bit field: 32768 and more are counts, not negatives.
TEST(Reader, TrackCountsFrom32768Up) {
  for (uint16_t count : {uint16_t{32768}, uint16_t{65535}}) {
    SCOPED_TRACE(count);
    // The count passes through a signed parameter, which keeps its bits: 32768 goes in as -32768
    // and is written as 80 00, and 65535 goes in as -1 and is written as FF FF.
    Recorder r(cat({header(1, static_cast<int16_t>(count), 96), chunk("MTrk", {0x00, 0xF8})}));
    EXPECT_EQ(r.readfile(), 0);
    // Compared as an unsigned number, so a count that came back sign-extended would fail here.
    EXPECT_EQ(r.ntracks, count);
    EXPECT_THAT(r.calls, ElementsAre("fileheader 1 " + std::to_string(count) + " 96",
                                     "trackbegin 1 2 -1", "timingclock", "trackfinish 1",
                                     "error: unexpected end of file",
                                     "error: missing midi track MTrk"));
  }
}

TEST(Reader, SysexDataStaysInsideItsTrack) {
  // Prefix 02 announces F7 plus one byte more, which lies after the track, and is an F7 there:
  // the data is taken up to the first F7 inside the track instead.
  Recorder r(cat({smf({{0x00, 0xF0, 0x02, 0xF7}}, 0), {0xF7}}));
  EXPECT_EQ(r.readfile(), 1);
  // Since 02 is not accepted as a length, it counts as data itself: the event is 02 F7, two bytes,
  // both inside the track.
  EXPECT_THAT(r.calls, ::testing::Contains("sysex 2 02 F7"));
}

TEST(Reader, UnrealisticPauseEndsOnlyItsTrack) {
  Recorder r(smf({{0x00, 0xF8, 0x88, 0x80, 0x80, 0x00, 0xF8, 0x00, 0xF8},  // delta 0x1000000
                  {0x00, 0xFA}}));
  // The pause is a warning and no error. The two clocks behind it are dropped, but trackfinish
  // still comes and the next track is read in full, so the reader has moved on to the end of the
  // first chunk rather than staying where it stopped.
  EXPECT_EQ(r.readfile(), 1);
  EXPECT_THAT(r.calls, ElementsAre("fileheader 1 2 96", "trackbegin 1 9 -1", "timingclock",
                                   "largepause 16777216",
                                   "warning: Unrealistic large pause found", "trackfinish 1",
                                   "trackbegin 2 2 -1", "songstart", "trackfinish 2",
                                   "endoffile"));
}

// What a pause taken for a mistake leaves unread, counted after the track stopped: the reader's
// two rules, the scan under running status and through sysex and meta events, and a count that
// stops quietly at what cannot be read.
TEST(Reader, TrackCutSaysWhatThePauseLeftUnread) {
  struct Cut : Recorder {
    using Recorder::Recorder;
    // The record holds, in this order, the track number, the tick at which the track was cut, the
    // length of the pause and the number of events left unread.
    void trackcut(const PauseCut& c) override {
      rec("trackcut", c.track, c.at, c.ticks, c.unread);
    }
  };
  const Bytes rest = {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40,  // running status
                      0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7,        // sysex
                      0x00, 0xF7, 0x02, 0x43, 0xF7,              // escape
                      0x00, 0xFF, 0x01, 0x02, 'h', 'i',          // text
                      0x00, 0xF8, 0x00, 0xF2, 0x01, 0x02,        // clock, song position
                      0x00, 0xFF, 0x2F, 0x00};                   // 8 events
  // Division 96, 500000 us a beat: 5 whole ms a tick, so 720000 ticks make the hour.
  struct Case {
    const char* what;
    Bytes track;
    // Null means that no trackcut call is expected at all.
    const char* cut;
  } cases[] = {
      {"2^24 ticks: the event after the pause is left unread too",
       cat({{0x60, 0xFA}, varlen(maxdelta), {0xFB}, rest}), "trackcut 2 96 16777216 9"},
      {"an hour: the event after the pause is still read",
       cat({{0x60, 0xFA}, varlen(720000), {0xFB}, rest}), "trackcut 2 96 720000 8"},
      {"under running status from before the pause",
       cat({{0x00, 0x90, 0x3C, 0x40}, varlen(maxdelta), {0x3C, 0x00, 0x00, 0x3E, 0x00}}),
       "trackcut 2 0 16777216 2"},
      {"the count stops at data without a status",
       cat({{0x00, 0xFA}, varlen(maxdelta), {0xFB, 0x00, 0xFC, 0x00, 0x3C, 0x00, 0xFE}}),
       "trackcut 2 0 16777216 2"},
      {"nothing left after the event that ends it: no cut",
       cat({{0x00, 0xFA}, varlen(720000), {0xFB}}), nullptr},
  };
  // The two rules differ by one event. After 2^24 ticks the FB behind the pause is not delivered
  // and counts with the 8 events of rest, which makes 9; after an hour it is still delivered and 8
  // remain. That is also why the last case has nothing left to report. The position 96 is the 0x60
  // delta before FA. In the case that stops early, FB and FC are counted, but as real-time bytes
  // they set no running status, so 3C cannot be read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The leading one-event track puts the cut in track 2, so the expected lines also check the
    // track number.
    Cut r(smf({{0x00, 0xF8}, c.track}));  // in the second track
    EXPECT_EQ(r.readfile(), 1);
    Calls cuts;
    for (const std::string& l : r.calls)
      if (l.rfind("trackcut", 0) == 0) cuts.push_back(l);
    EXPECT_EQ(cuts, c.cut ? Calls{c.cut} : Calls{});
    // Counting goes over bytes that may not parse, and that must not turn into reported errors.
    EXPECT_THAT(r.calls, ::testing::Not(::testing::Contains(HasSubstr("error"))));
  }
  // A chunk that claims more than the stream holds: counted up to the stream's end, silently.
  Bytes cut = cat({header(0, 1, 96), {'M', 'T', 'r', 'k', 0, 0, 0, 40, 0x00, 0xFA}, varlen(maxdelta),
                   {0xFB, 0x00, 0xFC, 0x00, 0xFF, 0x01, 0x09, 'x'}});
  // FB and FC make the 2. The text event after them claims nine bytes where one is left, so it is
  // not counted, and neither it nor the chunk length of 40 makes the read fail.
  Cut r(cut);
  EXPECT_EQ(r.readfile(), 1);
  EXPECT_THAT(r.calls, ElementsAre("fileheader 0 1 96", "trackbegin 1 40 -1", "songstart",
                                   "largepause 16777216", "warning: Unrealistic large pause found",
                                   "trackcut 1 0 16777216 2", "trackfinish 1", "endoffile"));
}

class Sized : public ::testing::TestWithParam<bool> {};  // memory stream, file stream

// A sysex event with a length prefix of three bytes around n data bytes, then a clock.
Bytes bigsysex(uint32_t n) {
  // The length is written in three groups of seven bits, the first two with the top bit set. 9000
  // becomes 80 C6 28 and 40000 becomes 82 B8 40. A leading 80 adds nothing to the value but keeps
  // the prefix at three bytes, which the offsets in the tests count on. n must stay below 2^21.
  Bytes t = {0x00, 0xF0, static_cast<uint8_t>(0x80 | n >> 14), static_cast<uint8_t>(0x80 | (n >> 7 & 0x7F)),
             static_cast<uint8_t>(n & 0x7F)};
  // The closing F7 is part of n, hence n - 1 filler bytes before it.
  t.insert(t.end(), n - 1, 0x11);
  t.push_back(0xF7);
  t.push_back(0x00);
  t.push_back(0xF8);
  return t;
}

TEST(Reader, LongSysexGoesByPosition) {
  for (uint32_t n : {9000u, 40000u}) {
    SCOPED_TRACE(n);
    Bytes file = smf({bigsysex(n)}, 0);
    // Header 14, chunk header 8, then the delta time, F0 and three length bytes: the data starts
    // at byte 27 of the file.
    const int32_t datapos = 14 + 8 + 5;
    TempFile f(file);
    Recorder onfile(f.path.c_str(), BS_READ);
    EXPECT_EQ(onfile.readfile(), 1);
    EXPECT_THAT(onfile.calls, ::testing::Contains("sysexat " + std::to_string(datapos) + " " +
                                                  std::to_string(n)));
    // The clock behind the sysex shows that the reader goes on after the data, even though the
    // data was handed over as a position and a length instead of as bytes.
    EXPECT_THAT(onfile.calls, ::testing::Contains("timingclock"));
    // In memory the whole event fits the buffer.
    Recorder inmem(file);
    EXPECT_EQ(inmem.readfile(), 1);
    EXPECT_THAT(inmem.calls, ::testing::Contains("sysex " + std::to_string(n)));
  }
}

TEST(Reader, ReadeventCountsTheWholeSysexEvent) {
  Bytes file = smf({bigsysex(40000)}, 0);
  Recorder r(file);
  // This first pass reads the header without delivering events, so that the object is set up
  // before a single event is read by hand.
  r.options = MF_TRACKSKIP;
  ASSERT_EQ(r.readfile(), 1);
  r.seek(14 + 8 + 1);  // the status byte, after the first delta time
  // The result counts the event from its status byte on: F0, three length bytes and 40000 data
  // bytes. The delta time is not in it, as readevent expects to start behind it.
  EXPECT_EQ(r.readevent(r.midilength()), 40000 + 1 + 3);
}

TEST(Reader, ResetAsTheLastBytesOfTheStream) {
  Bytes file = smf({{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}});
  TempFile f(file);
  Recorder onfile(f.path.c_str(), BS_READALL);
  EXPECT_EQ(onfile.readfile(), 1);
  // The whole-file buffer holds exactly the data: it goes by position, where the file has it.
  EXPECT_THAT(onfile.calls, ::testing::Contains("sysexat 25 5"));
  // A memory stream has no file to hand over; its buffer delivers the data.
  Recorder inmem(file);
  EXPECT_EQ(inmem.readfile(), 1);
  EXPECT_THAT(inmem.calls, ::testing::Contains("gmsystemon"));
}

// A subclass that overrides only controller sees every control change through it.
class ControllersOnly : public MidiFile {
 public:
  using MidiFile::MidiFile;
  void controller(int16_t c, int16_t n, int16_t v) override {
    seen.push_back(std::to_string(c) + " " + std::to_string(n) + " " + std::to_string(v));
  }
  // Delta times are recorded in the same list, so the test also sees that each controller keeps
  // its own.
  void deltatime(uint32_t t) override { seen.push_back("delta " + std::to_string(t)); }
  std::vector<std::string> seen;
};

// The last three messages are a pitch-bend sensitivity written out in full, which the reader can
// deliver as one pitchbendrange call. A subclass that does not override that operation must still
// see controllers 101, 100 and 6, each with its delta time, in the order of the file.
TEST(Reader, ControllerDefaultsForwardToController) {
  Bytes file = smf({{0x00, 0xB0, 0x00, 0x01, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xB0, 0x40, 0x7F,
                     0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x0C}});
  ControllersOnly r(block(file), static_cast<uint32_t>(file.size()), 1);
  EXPECT_EQ(r.readfile(), 1);
  EXPECT_THAT(r.seen, ElementsAre("delta 0", "0 0 1", "delta 0", "0 7 100", "delta 0", "0 64 127",
                                  "delta 0", "0 101 0", "delta 0", "0 100 0", "delta 0",
                                  "0 6 12"));
}

class StopsInNoteon : public Recorder {
 public:
  using Recorder::Recorder;
  void noteon(int16_t c, int16_t n, int16_t v) override {
    Recorder::noteon(c, n, v);
    // A handler stops the read by setting this flag itself; the note is recorded first, so it
    // still appears in the calls.
    errorflag = 1;
  }
};

TEST(Reader, ErrorflagFromAnEventEndsTheRead) {
  Bytes file = smf({{0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3E, 0x40}});
  StopsInNoteon r(file);
  r.options = MF_TRACKSKIP;
  ASSERT_EQ(r.readfile(), 1);
  // With the options cleared, events are delivered again, and the flag gets set by the first note
  // read below.
  r.options = 0;
  r.seek(14 + 8 + 1);
  // The event that raises the flag is still consumed and returns its full length of 3. The effect
  // shows in the next call: readtrack finds the flag set and returns 0.
  EXPECT_EQ(r.readevent(r.midilength()), 3);
  EXPECT_EQ(r.readtrack(1), 0);

  StopsInNoteon whole(file);
  EXPECT_EQ(whole.readfile(), 0);
  // Neither the second note nor trackfinish and endoffile follow the stop, so cleanup in a
  // subclass cannot rely on those two calls.
  EXPECT_THAT(whole.calls, ElementsAre("fileheader 1 1 96", "trackbegin 1 8 0", "noteon 0 60 64"));
}

// A readevent of its own: events at a note 0x3C with their own status byte are taken here,
// the others are left to the library's.
struct TakesMiddleC : Recorder {
  using Recorder::Recorder;
  // An override must do the reader's bookkeeping for the events it takes: move curpos past them,
  // return the same number of bytes, and store the status so that a following event without one
  // can be read. Events it does not take must be passed on with curpos untouched, which is why it
  // looks at them with peek. When three bytes are not available, peek gives null and the event
  // goes to the base class.
  int32_t readevent(int32_t end) override {
    const uint8_t* p = peek(3);
    if (p && (p[0] & 0xF0) == 0x90 && p[1] == 0x3C) {
      calls.push_back("own " + std::to_string(p[2]));
      curpos += 3;
      runningstatus = p[0];
      return 3;
    }
    return MidiFile::readevent(end);
  }
};

TEST(Reader, TrackLoopCallsAReadeventOfItsOwnForEveryEvent) {
  TakesMiddleC r(smf({{0x00, 0x90, 0x3C, 0x40, 0x10, 0x90, 0x3E, 0x41,  // two notes on
                       0x00, 0x3C, 0x00, 0x20, 0x90, 0x3C, 0x00}},       // running status
                     0));
  r.withdeltas = true;
  EXPECT_EQ(r.readfile(), 1);
  // The third event has no status byte: its first byte is 3C, so the override passes it on and the
  // library delivers it as noteoff. The delta times 0x10 and 0x20 appear as 16 and 32 before
  // readevent is called, for events taken here as well.
  EXPECT_THAT(r.calls, ElementsAre("fileheader 0 1 96", "trackbegin 1 15 0", "deltatime 0",
                                   "own 64", "deltatime 16", "noteon 0 62 65", "deltatime 0",
                                   "noteoff 0 60 0", "deltatime 32", "own 0", "trackfinish 1",
                                   "endoffile"));
}

TEST(Reader, DefaultObjectReadsSilently) {
  Bytes file = smf({{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 'x', 0x60, 0x80, 0x3C, 0x00}});
  MidiFile m(block(file), static_cast<uint32_t>(file.size()), 1);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // The base class's handlers must print nothing for ordinary events, texts included.
  EXPECT_EQ(m.readfile(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(m.curticks, 96);
  // The 0x60 delta is 96 ticks, one beat at division 96, and a beat lasts 500000 us without a
  // tempo event: 500 ms.
  EXPECT_EQ(m.curms, 500);
}

TEST(Reader, DefaultReportsGoToStderr) {
  Bytes file = smf({{0x00, 0x3C}});
  MidiFile m(block(file), static_cast<uint32_t>(file.size()), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(m.readfile(), 0);
  // Called directly, without a pause in the file: its default reports a warning to stderr, just as
  // the default for errors does.
  m.largepause(1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "error: illegal midi command 3C\nwarning: Unrealistic large pause found\n");
}

TEST(Reader, UnopenedFileFailsWithoutAMessage) {
  Recorder r("/nonexistent/file.mid", BS_READ);
  EXPECT_EQ(r.readfile(), 0);
  // A failed open shows only in the return value; not even the error handler is called, so a
  // caller has to check the result.
  EXPECT_TRUE(r.calls.empty());
}

TEST(Reader, NoteOnVelocityZeroIsANoteOff) {
  EXPECT_THAT(events({0x00, 0x9F, 0x3C, 0x00}), ElementsAre("noteoff 15 60 0", "result 1"));
}

TEST(Reader, PrimitivesOnCurpos) {
  Bytes b = {0x12, 0x34, 0x56, 0x78, 0x81, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  Recorder r(b);
  EXPECT_EQ(r.read16(), 0x1234);
  r.seek(0);
  EXPECT_EQ(r.read24(), 0x123456u);
  r.seek(0);
  EXPECT_EQ(r.read32(), 0x12345678u);
  // 81 00 is 1 * 128 + 0 = 128, in two bytes. varlenbytes holds the size of the last value read,
  // so it has to be looked at before the next read.
  EXPECT_EQ(r.readvarlen(), 0x80u);
  EXPECT_EQ(r.varlenbytes, 2);
  EXPECT_EQ(r.readvarlen(), 0x0FFFFFFFu);  // four bytes at most, whatever the fourth says
  EXPECT_EQ(r.varlenbytes, 4);
  EXPECT_EQ(r.readbyte(), 0x7F);
  EXPECT_EQ(r.readbyte(), -1);
  EXPECT_EQ(r.calls, Calls{"error: unexpected end of file"});
  // One failed readbyte returns -1, reports once and sets both flags.
  EXPECT_TRUE(r.errorflag && r.stopflag);
  r.seek(-5);
  // A negative position is not taken: curpos remains at 11, the end of the data.
  EXPECT_EQ(r.curpos, 11);
  EXPECT_EQ(r.skip(1), 0);
  EXPECT_EQ(r.skip(-1), 0);
  r.seek(0);
  // Skipping to exactly the end is allowed; skipping beyond it or backwards, as above, returns 0.
  EXPECT_EQ(r.skip(11), 1);
  r.calls.clear();
  r.seek(0);
  EXPECT_EQ(r.take(12), nullptr);  // more than the 11-byte buffer
  EXPECT_EQ(r.calls, Calls{"warning: midi event larger than internal bufsize ignored"});
  // A refused take consumes nothing, so the caller can still step over the data in another way.
  EXPECT_EQ(r.curpos, 0);
}

TEST(Reader, MatchSysex) {
  // The pattern begins with F0, which the compared data leaves out, while the length of 10 does
  // include the closing F7. Device 1F matches although the pattern says 10, but 20 does not, and a
  // length of 9 or 11 is refused even where the bytes agree.
  const uint8_t gs[] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  const uint8_t dev1f[] = {0x41, 0x1F, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  const uint8_t dev20[] = {0x41, 0x20, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  EXPECT_TRUE(matchsysex(gs, dev1f, 10));
  EXPECT_FALSE(matchsysex(gs, dev20, 10));
  EXPECT_FALSE(matchsysex(gs, dev1f, 9));
  EXPECT_FALSE(matchsysex(gs, dev1f, 11));
}

TEST(MidiFileObject, SetchannelAndBanner) {
  Recorder r(Bytes{});
  r.setchannel(-1);
  EXPECT_EQ(r.trackchannel, -1);
  r.setchannel(15);
  EXPECT_EQ(r.trackchannel, 15);
  // The valid range is -1, for no channel, up to 15. EXPECT_DEATH runs the call in a child
  // process, so the abort does not end the test itself, and the pattern also checks the text of
  // the assertion.
  EXPECT_DEATH(r.setchannel(16), "Assertion failed: channel >= -1 && channel <= 15, file .*midifile.cpp, line [0-9]+");
  EXPECT_THAT(smfkitbanner(), HasSubstr("smfkit"));
}

}  // namespace

namespace {

// More than one 16-bit window of memory: read as a file over the memory is, nothing lost, and
// data too long for the buffer still handed over by position.
TEST(Reader, ABlockOfMemoryOfMoreThan64KBIsReadWhole) {
  Bytes track;
  for (int i = 0; i < 25000; i++) {
    // The remainder keeps the note below 128, as a larger value would add a warning to the calls.
    const uint8_t note = static_cast<uint8_t>(i % 128);
    track.insert(track.end(), {0x00, 0x90, note, 0x40});
  }
  // With its F7 this makes 20001 bytes of data, placed behind 100000 bytes of notes, so that both
  // the position and the length are far from the start of the block.
  Bytes big(20000, 0x11);
  big.push_back(0xF7);
  track = cat({track, {0x00, 0xF0}, varlen(uint32_t(big.size())), big, {0x00, 0xF8}});
  const Bytes file = smf({track}, 0);
  ASSERT_GT(file.size(), 100000u);
  Recorder r(file);
  ASSERT_EQ(r.readfile(), 1);
  // An event lost or read twice where one window ends and the next begins would change this count.
  EXPECT_EQ(std::count_if(r.calls.begin(), r.calls.end(),
                          [](const std::string& c) { return c.rfind("noteon", 0) == 0; }),
            25000);
  EXPECT_THAT(r.calls, ::testing::Contains(HasSubstr("sysexat")));
  EXPECT_THAT(r.calls, ::testing::Not(::testing::Contains("sysexat without a file")));
  EXPECT_THAT(r.calls, ::testing::Contains("timingclock"));
  // The player takes such a block too.
  RecorderOf<TrackPlayer> p(file);
  // Only the result is checked for the player, not what it plays.
  EXPECT_EQ(p.readfile(), 1);
}

}  // namespace

namespace {

// A packet the buffer cannot hand out whole (here: the last bytes of a file, which a file's
// buffer never hands over exactly) is taken from the stream: the split exclusive is joined.
TEST(Reader, ASplitExclusiveWhoseLastPacketEndsTheFileIsJoined) {
  TempFile f(smf({{0x00, 0xF0, 0x02, 0x43, 0x10, 0x00, 0xF7, 0x03, 0x4C, 0x00, 0xF7}}, 0));
  Recorder r(f.path.c_str(), BS_READ);
  ASSERT_EQ(r.readfile(), 1);
  // The packets 43 10 and 4C 00 F7 come out as one exclusive of 5 bytes, without the F7 status and
  // the length that introduced the second one.
  EXPECT_THAT(r.calls, ::testing::Contains("sysex 5 43 10 4C 00 F7"));
}

}  // namespace
