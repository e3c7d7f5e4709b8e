// The MIDI file writer: the bytes of every event, running status, the patched lengths and
// count, system-exclusive bodies, copies from a file, and a full disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "tests/midi/smfbuild.h"
#include "tests/support/casename.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Records what the writer reports instead of printing it.
class Writer : public MidiWriter {
 public:
  using MidiWriter::MidiWriter;
  // Messages in the order the writer raised them, each prefixed with its kind, so a test can check
  // both the text and the sequence.
  std::vector<std::string> reports;
  void error(const char* t) override { reports.push_back(std::string("error: ") + t); }
  void warning(const char* t) override { reports.push_back(std::string("warning: ") + t); }
  // The call is recorded first and then passed on to MidiWriter's own handling, which raises a
  // warning. That warning lands in the override above, so one long pause leaves two entries: the
  // largepause line, then the warning.
  void largepause(uint32_t t) override {
    reports.push_back("largepause " + std::to_string(t));
    MidiWriter::largepause(t);
  }
};

// The whole file written by body after a header (format 0, 1 track, division 96) and one
// begintrack; the writer is closed by its destructor.
Bytes written(const std::function<void(Writer&)>& body, std::vector<std::string>* reports = nullptr) {
  // The inner block matters: the writer has to be destroyed, and so closed, before the file is
  // read back. Read any earlier, the end of track and the patched length and count could still be
  // absent.
  TempFile f(Bytes{});
  {
    Writer w(f.path.c_str());
    w.writeheader(0, 1, 96);
    w.begintrack();
    body(w);
    // Copied while the writer is still open, so anything reported during closing is not in the
    // copy.
    if (reports) *reports = w.reports;
  }
  return contents(f.path);
}

// Only the track data of that file, after checking that the chunk length fits it.
Bytes trackdata(const std::function<void(Writer&)>& body) {
  Bytes b = written(body);
  // 22 is the 14 bytes of the file header plus the 8 bytes of the track's tag and length.
  // EXPECT_GE does not leave the function, so the plain test after it is what keeps the indexing
  // below within bounds.
  EXPECT_GE(b.size(), 22u);
  if (b.size() < 22) return {};
  // The length is stored high byte first. The top byte is widened to uint32_t before the shift
  // because a uint8_t would be promoted to int, and a value from 0x80 up shifted by 24 does not
  // fit there.
  uint32_t len = uint32_t{b[18]} << 24 | b[19] << 16 | b[20] << 8 | b[21];
  // This holds for a file with a single track; a body that begins another track would fail here,
  // since the bytes of the second chunk would be counted too.
  EXPECT_EQ(len, b.size() - 22);
  return Bytes(b.begin() + 22, b.end());
}

// The header announces 2 tracks but one is begun, so the count in the file shows the patching. The
// track length 0x0B is 4 bytes for the note on, 3 for the note off under running status and 4 for
// the end of track, which the destructor adds as no endtrack is called.
TEST(MidiWriter, TwoNoteFile) {
  TempFile f(Bytes{});
  {
    MidiWriter w(f.path.c_str());
    w.writeheader(1, 2, 96);
    w.begintrack();
    w.deltatime(0);
    w.noteon(0, 60, 100);
    w.deltatime(96);
    w.noteoff(0, 60, 0);
  }
  EXPECT_THAT(contents(f.path),
              ElementsAre('M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 0x60,  // count patched to 1
                          'M', 'T', 'r', 'k', 0, 0, 0, 0x0B,                    //
                          0x00, 0x90, 0x3C, 0x64,                              // note on
                          0x60, 0x3C, 0x00,                                    // note off as note on 0
                          0x00, 0xFF, 0x2F, 0x00));                            // end of track
}

// One call sequence and the bytes it must produce. An event written without a deltatime call
// before it still gets a delta time byte of 00, which is why the expected data is full of them.
struct EventCase {
  const char* what;
  std::function<void(Writer&)> write;
  Bytes data;  // the track data, end of track included
};

// Each case runs through trackdata with a writer and a file of its own, so no running status or
// pending delta time carries over from one case to the next.
class WriterEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(WriterEvents, Bytes) { EXPECT_THAT(trackdata(GetParam().write), ElementsAreArray(GetParam().data)); }

// A system-exclusive body as it stands after F0, with its closing F7 as the fifth byte. Passing a
// count of 4 therefore leaves the F7 out.
const uint8_t gmon[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
const uint8_t gmonf0[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const uint8_t f0alone[] = {0xF0};

INSTANTIATE_TEST_SUITE_P(
    MidiWriter, WriterEvents,
    ::testing::Values(
        EventCase{"a real note off keeps its velocity",
                  [](Writer& w) {
                    w.noteon(0, 60, 64);
                    // A velocity other than 0 cannot be expressed as a note on with velocity 0, so
                    // the event needs its own status 0x80 and running status is broken.
                    w.noteoff(0, 60, 64);
                  },
                  {0x00, 0x90, 0x3C, 0x40, 0x00, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"note off 0 after a note on of another channel: a note on on its own",
                  [](Writer& w) {
                    w.noteon(0, 60, 64);
                    // The channel differs from that of the last note on, so status 0x91 is written
                    // out. The next note off is on the same channel and runs on from it, leaving
                    // just 00 3E 00.
                    w.noteoff(1, 60, 0);
                    w.noteoff(1, 62, 0);
                  },
                  {0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x00, 0x00, 0x3E, 0x00,
                   0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"note off 0 with no note on before it",
                  [](Writer& w) { w.noteoff(3, 60, 0); },
                  {0x00, 0x83, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"a meta event between two notes brings the status byte back",
                  [](Writer& w) {
                    w.noteon(0, 60, 64);
                    // A count of 0 takes the length from the terminated string, here 2. The last
                    // metatext in the meta events case passes 1 and gets just the first letter of
                    // its text.
                    w.metatext(1, 0, reinterpret_cast<const uint8_t*>("hi"));
                    w.noteon(0, 62, 64);
                  },
                  {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x02, 'h', 'i', 0x00, 0x90, 0x3E,
                   0x40, 0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"a data byte with its top bit set never follows running status",
                  [](Writer& w) {
                    w.noteon(0, 60, 64);
                    // 128 is 0x80, which a reader would take for a status byte if it came straight
                    // after the delta time. Writing 0x90 again keeps it in the place of a data
                    // byte.
                    w.noteon(0, 128, 64);
                  },
                  {0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x80, 0x40, 0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"the largest delta time takes four bytes",
                  [](Writer& w) {
                    // 0x0FFFFFFF is 28 set bits, four groups of seven. The first three carry the
                    // continuation bit and become FF, the last becomes 7F.
                    w.deltatime(0x0FFFFFFF);
                    w.timingclock();
                  },
                  {0xFF, 0xFF, 0xFF, 0x7F, 0xF8, 0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"delta times add up; droptime withdraws them",
                  [](Writer& w) {
                    // The two calls make 0x80, or 128, which needs two groups of seven bits: 81
                    // 00.
                    w.deltatime(0x40);
                    w.deltatime(0x40);
                    w.songstart();
                    w.deltatime(7);
                    w.droptime();
                    w.songstop();
                    // No event follows, so these 3 ticks go to the end of track written on
                    // closing: 03 FF 2F 00.
                    w.deltatime(3);
                  },
                  {0x81, 0x00, 0xFA, 0x00, 0xFC, 0x03, 0xFF, 0x2F, 0x00}},
        EventCase{"sysex with and without its F0 and F7, and F0 alone",
                  [](Writer& w) {
                    // The first three calls must give identical bytes: a missing F7 is added and a
                    // leading F0 is not repeated in the body. F0 alone has an empty body, so the
                    // length is 1, for the added F7.
                    w.sysex(5, gmon);
                    w.sysex(4, gmon);
                    w.sysex(6, gmonf0);
                    w.sysex(1, f0alone);
                  },
                  {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                   0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                   0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                   0x00, 0xF0, 0x01, 0xF7,
                   0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"a body ends at its first F7",
                  [](Writer& w) {
                    // The length becomes 2, for 43 F7; the two bytes behind the first F7 are
                    // dropped although the count of 4 covers them.
                    const uint8_t d[] = {0x43, 0xF7, 0x12, 0xF7};
                    w.sysex(4, d);
                  },
                  {0x00, 0xF0, 0x02, 0x43, 0xF7, 0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"the fixed resets",
                  [](Writer& w) {
                    // Each length byte counts what follows it, F7 included: 5 for the first reset,
                    // 0x0A for the two GS ones and 8 for the last.
                    w.gmsystemon();
                    w.gsreset();
                    w.gsreset7f();
                    w.xgsystemon();
                  },
                  {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                   0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7,
                   0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7,
                   0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7,
                   0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"channel messages; only note statuses run on",
                  [](Writer& w) {
                    // The second pressure event repeats A1 although the status is unchanged, and
                    // so do the two pitch bends with E4. The three note events at the end share a
                    // single 0x95.
                    w.polypressure(1, 60, 5);
                    w.polypressure(1, 61, 6);
                    w.programchange(2, 19);
                    w.channelpressure(3, 85);
                    // The 14-bit value is split into two groups of seven bits, low group first:
                    // 8192 is 64 * 128 + 0, giving 00 40, and 16383 gives 7F 7F.
                    w.pitchbendchange(4, 8192);
                    w.pitchbendchange(4, 16383);
                    w.noteon(5, 60, 1);
                    w.noteoff(5, 60, 0);
                    w.noteon(5, 61, 1);
                  },
                  {0x00, 0xA1, 0x3C, 0x05, 0x00, 0xA1, 0x3D, 0x06, 0x00, 0xC2, 0x13,
                   0x00, 0xD3, 0x55, 0x00, 0xE4, 0x00, 0x40, 0x00, 0xE4, 0x7F, 0x7F,
                   0x00, 0x95, 0x3C, 0x01, 0x00, 0x3C, 0x00, 0x00, 0x3D, 0x01,
                   0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"every fixed controller, and the pitch-bend range",
                  [](Writer& w) {
                    // The values run from 1 to 17, a different one for each named controller, so
                    // two methods with swapped controller numbers would show up in the bytes.
                    w.bankselectmsb(1, 1);  w.modulation(1, 2);      w.breath(1, 3);
                    w.footcontroller(1, 4); w.portamentotime(1, 5);  w.dataentry(1, 6);
                    w.volume(1, 7);         w.pan(1, 8);             w.expression(1, 9);
                    w.bankselectlsb(1, 10); w.sustain(1, 11);        w.reverb(1, 12);
                    w.chorus(1, 13);        w.dataincrement(1, 14);  w.datadecrement(1, 15);
                    w.rpnlsb(1, 16);        w.rpnmsb(1, 17);         w.controller(1, 121, 0);
                    // The range is written as three controller messages, 101, 100 and 6. The
                    // pending 5 ticks belong to the first of them; the other two follow at delta
                    // time 0.
                    w.deltatime(5);
                    w.pitchbendrange(2, 12);
                  },
                  {0x00, 0xB1, 0,   1,  0x00, 0xB1, 1,   2,  0x00, 0xB1, 2,   3,
                   0x00, 0xB1, 4,   4,  0x00, 0xB1, 5,   5,  0x00, 0xB1, 6,   6,
                   0x00, 0xB1, 7,   7,  0x00, 0xB1, 10,  8,  0x00, 0xB1, 11,  9,
                   0x00, 0xB1, 32,  10, 0x00, 0xB1, 64,  11, 0x00, 0xB1, 91,  12,
                   0x00, 0xB1, 93,  13, 0x00, 0xB1, 96,  14, 0x00, 0xB1, 97,  15,
                   0x00, 0xB1, 100, 16, 0x00, 0xB1, 101, 17, 0x00, 0xB1, 121, 0,
                   0x05, 0xB2, 0x65, 0x00, 0x00, 0xB2, 0x64, 0x00, 0x00, 0xB2, 0x06, 0x0C,
                   0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"system common and real-time",
                  [](Writer& w) {
                    // 257 is 2 * 128 + 1 and goes out low group first, as 01 02. The sequence
                    // number in the meta events case is stored the other way round, high byte
                    // first.
                    w.songposition(257);
                    w.songselect(5);
                    w.tunerequest();
                    w.timingclock();
                    w.songstart();
                    w.songcontinue();
                    w.songstop();
                    w.activesensing();
                  },
                  {0x00, 0xF2, 0x01, 0x02, 0x00, 0xF3, 0x05, 0x00, 0xF6, 0x00, 0xF8, 0x00, 0xFA,
                   0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE, 0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"meta events",
                  [](Writer& w) {
                    w.metasequencenumber(0x1234);
                    w.metachannelprefix(9);
                    w.metaportprefix(2);
                    // The first two arguments share one byte: 3 shifted left by 5 is 0x60, and
                    // with the 1 added this gives 0x61.
                    w.metasmpteoffset(3, 1, 2, 3, 4, 5);
                    // The denominator is stored as a power of two: 8 becomes 3, and 16384 in the
                    // next call becomes 14, or 0x0E.
                    w.metatimesignature(6, 8, 24, 8);
                    w.metatimesignature(1, 16384, 0, 0);
                    w.metatempo(500000);
                    // The negative key is stored as a signed byte, so -6 appears as 0xFA.
                    w.metakeysignature(-6, 1);
                    const uint8_t d[] = {0x00, 0x41};
                    w.meta(0x7F, 2, d);
                    w.metatext(3, 1, reinterpret_cast<const uint8_t*>("xyz"));
                  },
                  {0x00, 0xFF, 0x00, 0x02, 0x12, 0x34, 0x00, 0xFF, 0x20, 0x01, 0x09,
                   0x00, 0xFF, 0x21, 0x01, 0x02,
                   0x00, 0xFF, 0x54, 0x05, 0x61, 0x02, 0x03, 0x04, 0x05,
                   0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,
                   0x00, 0xFF, 0x58, 0x04, 0x01, 0x0E, 0x00, 0x00,
                   0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x59, 0x02, 0xFA, 0x01,
                   0x00, 0xFF, 0x7F, 0x02, 0x00, 0x41, 0x00, 0xFF, 0x03, 0x01, 'x',
                   0x00, 0xFF, 0x2F, 0x00}},
        EventCase{"raw messages; an end of track among them waits for endtrack",
                  [](Writer& w) {
                    // For status 0xFF the raw data begins with the meta type and its length, so
                    // text is type 1, length 1 and one letter, and eot is type 0x2F with length 0.
                    const uint8_t note[] = {0x3C, 0x40}, eot[] = {0x2F, 0x00},
                                  text[] = {0x01, 0x01, 'a'};
                    w.rawmessage(0x92, 2, note);
                    w.rawmessage(0x92, 2, note);
                    w.rawmessage(0xFF, 3, text);
                    w.rawmessage(0xF0, 5, gmon);
                    // The raw end of track writes nothing at this point and leaves the 5 ticks
                    // pending. They end up on the one end of track written at closing, 05 FF 2F
                    // 00.
                    w.deltatime(5);
                    w.rawmessage(0xFF, 2, eot);
                  },
                  {0x00, 0x92, 0x3C, 0x40, 0x00, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 'a',
                   0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x05, 0xFF, 0x2F, 0x00}},
        EventCase{"an end of track of one's own, once, with events after it",
                  [](Writer& w) {
                    // Unlike the raw form, this call writes the event at once. The second call
                    // adds nothing, and closing adds no further end of track, so the data finishes
                    // with the timing clock.
                    w.deltatime(2);
                    w.metaendoftrack();
                    w.metaendoftrack();
                    w.deltatime(3);
                    w.timingclock();
                  },
                  {0x02, 0xFF, 0x2F, 0x00, 0x03, 0xF8}}),
    bywhat{});

TEST(MidiWriter, RunningStatusCanBeTurnedOff) {
  // The setting lies outside any one writer, so leaving it at 0 would change the bytes that later
  // tests expect. The destructor puts it back however the test body is left.
  struct Restore {
    ~Restore() { writerunningstatus = 1; }
  } restore;
  writerunningstatus = 0;
  // The note off still becomes a note on with velocity 0; what changes is that its status byte
  // 0x90 is written out again.
  EXPECT_THAT(trackdata([](Writer& w) {
                w.noteon(0, 60, 64);
                w.noteoff(0, 60, 0);
              }),
              ElementsAre(0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00));
}

TEST(MidiWriter, LongDeltaIsReportedAndStillAdded) {
  std::vector<std::string> reports;
  Bytes b = written(
      [](Writer& w) {
        // 0x1000000 is 8 * 2^21, so its four groups of seven bits are 8, 0, 0, 0, written as 88 80
        // 80 00.
        w.deltatime(0x1000000);
        w.timingclock();
        // Checked inside the body, as the writer no longer exists once written returns.
        EXPECT_EQ(w.trackticks, 0x1000000u);
      },
      &reports);
  EXPECT_THAT(reports, ElementsAre("largepause 16777216",
                                   "warning: generating unrealistic large pause"));
  EXPECT_THAT(Bytes(b.begin() + 22, b.begin() + 27), ElementsAre(0x88, 0x80, 0x80, 0x00, 0xF8));
}

// Three tracks are begun against a header count of 0, and the file must say 3. The second holds
// nothing but its pending tick, so its data is 01 FF 2F 00; the third is left open for the
// destructor to end.
TEST(MidiWriter, EndtrackTwiceAndTheTrackCount) {
  TempFile f(Bytes{});
  {
    MidiWriter w(f.path.c_str());
    w.writeheader(1, 0, 480);
    w.begintrack();
    w.noteon(0, 60, 64);
    w.endtrack();
    // A trackstart of 0 marks that no track is open; writing an event in that state trips the
    // assertion checked in the last test.
    EXPECT_EQ(w.trackstart, 0);
    w.endtrack();  // writes nothing, and leaves the length alone
    w.begintrack();
    w.deltatime(1);
    w.begintrack();  // ends the second track itself
    // The third track counts already although it has not been ended.
    EXPECT_EQ(w.trackswritten(), 3);
    EXPECT_EQ(w.getdivision(), 480);
  }
  EXPECT_THAT(contents(f.path),
              ElementsAre('M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x01, 0xE0,  //
                          'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF,
                          0x2F, 0x00,                                              //
                          'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x01, 0xFF, 0x2F, 0x00,  //
                          'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00));
}

TEST(MidiWriter, ALongFileAcrossManyWindowsReadsBack) {
  TempFile f(Bytes{});
  {
    MidiWriter w(f.path.c_str());
    w.writeheader(1, 0, 96);
    for (int t = 0; t < 3; t++) {
      w.begintrack();
      for (int i = 0; i < 4000; i++) {
        w.deltatime(1);
        // The velocity runs from 1 to 127 and skips 0 on purpose: a note on with velocity 0 stands
        // for a note off and would be missing from the count below.
        w.noteon(t, i % 128, 1 + i % 127);
      }
    }
    // Closed explicitly to get at the result, which the destructor cannot return.
    EXPECT_EQ(w.close(), 1);
  }
  Recorder r(f.path.c_str(), BS_READ);
  ASSERT_EQ(r.readfile(), 1);
  size_t notes = 0;
  // With 0 as the position, rfind can match just at the start of the string, so this is a test for
  // the prefix.
  for (const std::string& c : r.calls) notes += c.rfind("noteon", 0) == 0;
  EXPECT_EQ(notes, 3u * 4000);
  EXPECT_EQ(r.calls.front(), "fileheader 1 3 96");
  // Each track has 4000 deltas of one tick and time starts again at 0 with every track, so the
  // reader ends at 4000 and not at 12000.
  EXPECT_EQ(r.curticks, 4000);
}

// The size leaves out a leading F0 and includes the F7: F0 7E 7F F7 gives 3.
TEST(MidiWriter, SysexSize) {
  // Each buffer holds exactly count bytes (a vector, so ASan sees a look past its end); the
  // extra F7 that follows some of them in memory must not count.
  struct Case {
    Bytes data;
    // The number of bytes that may be looked at, a leading F0 included; 0 lifts the limit, so that
    // the F7 alone ends the scan.
    uint32_t count;
    uint32_t size;
  } cases[] = {
      {{0x7E, 0x7F, 0xF7}, 3, 3},
      {{0xF0, 0x7E, 0x7F, 0xF7}, 4, 3},
      {{0x7E, 0x7F, 0xF7, 0x01}, 4, 3},
      {{0x7E, 0x7F, 0x01}, 3, 3},  // no F7: all of it
      {{0x7E, 0xF7, 0x01}, 0, 2},  // no limit
      {{0xF0}, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sysexsize(c.count, c.data.data()), c.size);
  }
  // A scan running one byte past the count would find the F7 here and return 4.
  const uint8_t followed[] = {0x7E, 0x7F, 0x01, 0xF7};
  EXPECT_EQ(sysexsize(3, followed), 3u);
}

TEST(MidiWriter, SysexSizeInFile) {
  TempFile f(Bytes{0x11, 0xF0, 0x43, 0x10, 0xF7, 0x55, 0x7E, 0x7F});
  FILE* fp = std::fopen(f.path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  // Position 3 is arbitrary but not the start, so the ftell check after every call shows that the
  // function puts the file position back.
  std::fseek(fp, 3, SEEK_SET);
  struct Case {
    // The count includes an F0 at position. A count of 0 means no bytes here, whereas sysexsize
    // takes it as no limit.
    int32_t position, count, size;
  } cases[] = {
      {1, 10, 3},  // F0 skipped, up to the F7
      {2, 3, 3},
      {2, 2, 2},   // the F7 right after the count is not looked at
      {5, 10, 3},  // the end of the file ends the scan: what the file holds
      {4, 0, 0},
      {1, 1, 0},   // F0 alone
      {9, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(sysexsizeinfile(fp, c.position, c.count), c.size);
    EXPECT_EQ(std::ftell(fp), 3);
  }
  std::fclose(fp);
}

TEST(MidiWriter, CopiesFromAFile) {
  // A source: 600 bytes of a sysex body without F7, a text, then a GM system on with its F0.
  Bytes src(600, 0x21);
  src.insert(src.end(), {'a', 'b', 'c', 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  TempFile s(src);
  FILE* fp = std::fopen(s.path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  // As in the test before, an odd starting position lets the check at the end show that none of
  // the copies moves it.
  std::fseek(fp, 7, SEEK_SET);
  Bytes data = trackdata([fp](Writer& w) {
    // The length covers the added F7: 601 is 4 * 128 + 89, written as 84 59.
    w.sysexat(fp, 0, 600);
    w.metaat(1, fp, 600, 3);
    // The 6 bytes begin with F0, which is not copied into the body, so the length is 5. The
    // rawmessageat call below starts one byte later and must give the same event.
    w.sysexat(fp, 603, 6);
    // Position 607 leaves just the last two bytes of the 609 in the file, so the length written
    // must be 2 and not the 10 asked for.
    w.metaat(2, fp, 607, 10);        // the file holds 2 of the 10
    w.rawmessageat(0xF0, fp, 604, 5);
    w.rawmessageat(0x90, fp, 600, 2);
    w.sysexat(nullptr, 0, 5);        // no file: nothing at all
  });
  EXPECT_EQ(std::ftell(fp), 7);
  std::fclose(fp);
  Bytes expect = {0x00, 0xF0, 0x84, 0x59};  // 601 bytes: the body and an added F7
  expect.insert(expect.end(), 600, 0x21);
  expect.insert(expect.end(), {0xF7, 0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c',
                               0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                               0x00, 0xFF, 0x02, 0x02, 0x01, 0xF7,
                               0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                               0x00, 0x90, 'a', 'b', 0x00, 0xFF, 0x2F, 0x00});
  EXPECT_THAT(data, ElementsAreArray(expect));
}

TEST(MidiWriter, FullDiskIsNoSuccess) {
  {
    // On Linux this device opens normally and refuses each write for lack of space, so the failure
    // comes from writing and not from opening.
    Writer w("/dev/full");
    ASSERT_NE(w.getf(), nullptr);
    w.writeheader(0, 1, 96);
    w.begintrack();
    w.noteon(0, 60, 64);
    EXPECT_EQ(w.close(), 0);
    EXPECT_THAT(w.reports, ElementsAre("error: write error (maybe disk full)"));
    // A second close still tells of the failure but does not report it again, as the unchanged
    // number of reports shows.
    EXPECT_EQ(w.close(), 0);
    EXPECT_EQ(w.reports.size(), 1u);
  }
  // Left to the destructor, the report still comes (from the writer's own error).
  ::testing::internal::CaptureStderr();
  {
    // A plain MidiWriter, because in the base destructor the overrides of Writer are no longer in
    // effect: the error would go to stderr and not into reports.
    MidiWriter w("/dev/full");
    w.writeheader(0, 1, 96);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: write error (maybe disk full)\n");
  // A file that could not be created.
  Writer none("/nonexistent/dir/out.mid");
  // No file was opened, so closing cannot claim success either.
  EXPECT_EQ(none.close(), 0);
  TempFile ok(Bytes{});
  Writer good(ok.path.c_str());
  // With no track begun the file is just the 14-byte header, and closing it is still a success.
  good.writeheader(0, 0, 96);
  EXPECT_EQ(good.close(), 1);
  EXPECT_EQ(contents(ok.path).size(), 14u);
}

TEST(MidiWriter, PreconditionsAreChecked) {
  // EXPECT_DEATH runs the statement in a child process and matches its stderr against the pattern,
  // so rewording an assertion in the writer breaks these checks. Channel 16 is the first value
  // beyond the range.
  EXPECT_DEATH(trackdata([](Writer& w) { w.noteon(16, 60, 64); }),
               "Assertion failed: channel >= 0 && channel <= 15");
  // 0x12 has its top bit clear, which makes it a data byte and no status.
  EXPECT_DEATH(trackdata([](Writer& w) {
                 const uint8_t d[] = {0x01};
                 w.rawmessage(0x12, 1, d);
               }),
               "Assertion failed: status >= 0x80");
  // The event stores the denominator as an exponent of two, and 3 has none.
  EXPECT_DEATH(trackdata([](Writer& w) { w.metatimesignature(3, 3, 24, 8); }),
               "Assertion failed: denominator > 0");
  // After endtrack no track is open, and an event written then would belong to no chunk.
  EXPECT_DEATH(trackdata([](Writer& w) {
                 w.endtrack();
                 w.timingclock();
               }),
               "Assertion failed: trackstart > 0");
}

}  // namespace
