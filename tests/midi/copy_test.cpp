// The event copier: identity copies, channel maps and drops, resets in fixed form, the copy of
// a file that fails part-way, and the preconditions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "tests/midi/eventlog.h"
#include "tests/midi/smfbuild.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

struct Copied {
  int16_t result = -1;
  Bytes bytes;
};

Copied copy(const Bytes& src, const std::function<void(MidiCopy&)>& setup = {}) {
  TempFile in(src), out(Bytes{});
  Copied c;
  {
    MidiCopy mc(in.path.c_str(), nullptr);
    MidiWriter w(out.path.c_str());
    mc.setdest(&w);
    if (setup) setup(mc);
    c.result = mc.readfile();
    EXPECT_EQ(w.close(), 1);
  }
  c.bytes = contents(out.path);
  return c;
}

std::vector<LoggedEvent> logof(const Bytes& file, bool ofcopy = true) {
  TempFile f(file);
  EventLog log(f.path.c_str(), nullptr, BS_READ);
  log.ofcopy = ofcopy;
  EXPECT_EQ(log.readfile(), 1);
  EXPECT_EQ(log.errors, 0);
  return log.events;
}

std::vector<std::string> lines(const std::vector<LoggedEvent>& ev) {
  std::vector<std::string> out;
  for (const LoggedEvent& e : ev) out.push_back(e.str());
  return out;
}

// Two tracks on channels 0, 1 and 9, with a channel prefix, a pitch-bend range under running
// status, and a GS reset to device 0x11.
Bytes source() {
  return smf({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                            // tempo
               0x00, 0xF0, 0x0A, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7,
               0x00, 0xFF, 0x20, 0x01, 0x00,                                        // prefix 0
               0x00, 0xFF, 0x03, 0x00,                                              // empty name
               0x10, 0xFF, 0x2F, 0x00},
              {0x00, 0x90, 0x3C, 0x40, 0x00, 0x99, 0x24, 0x60,                      // 0, then 9
               0x08, 0xB1, 0x65, 0x00, 0x00, 0x64, 0x00, 0x00, 0x06, 0x02,          // range on 1
               0x10, 0x89, 0x24, 0x00, 0x08, 0x80, 0x3C, 0x00,                      // note offs
               0x04, 0xC1, 0x05, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0xF8}});
}

TEST(MidiCopy, IdentityCopyReadsBackAsTheSource) {
  Copied c = copy(source());
  ASSERT_EQ(c.result, 1);
  EXPECT_EQ(lines(logof(c.bytes)), lines(logof(source(), false)));
  // The reset in the writer's fixed form, device 0x10; the empty name stays empty; one end of
  // track per track, after the clock that followed the source's own.
  const Bytes gs = {0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  EXPECT_NE(std::search(c.bytes.begin(), c.bytes.end(), gs.begin(), gs.end()), c.bytes.end());
  const Bytes name = {0x00, 0xFF, 0x03, 0x00, 0x10, 0xFF, 0x2F, 0x00};
  EXPECT_NE(std::search(c.bytes.begin(), c.bytes.end(), name.begin(), name.end()), c.bytes.end());
  const Bytes tail = {0x00, 0xFF, 0x2F, 0x00, 0x00, 0xF8};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), c.bytes.end() - 6));
  EXPECT_EQ(c.bytes[11], 2);  // the track count
}

TEST(MidiCopy, ChannelMaps) {
  struct Case {
    const char* what;
    std::function<void(MidiCopy&)> setup;
    int16_t map[16];
  } cases[] = {
      {"drop 9", [](MidiCopy& m) { m.dropchannel(9); },
       {0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 10, 11, 12, 13, 14, 15}},
      {"0 to 9, the prefix with it", [](MidiCopy& m) { m.mapchannel(0, 9); },
       {9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"1 and 9 merged into 3, 0 dropped",
       [](MidiCopy& m) {
         m.mapchannel(1, 3);
         m.mapchannel(9, 3);
         m.dropchannel(0);
       },
       {-1, 3, 2, 3, 4, 5, 6, 7, 8, 3, 10, 11, 12, 13, 14, 15}},
  };
  TempFile src(source());
  EventLog orig(src.path.c_str(), nullptr, BS_READ);
  ASSERT_EQ(orig.readfile(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Copied out = copy(source(), c.setup);
    ASSERT_EQ(out.result, 1);
    EXPECT_EQ(lines(logof(out.bytes)), lines(orig.remapped(c.map)));
  }
  // The expectations are not vacuous: a dropped channel's events leave, times stay.
  Copied dropped = copy(source(), [](MidiCopy& m) { m.dropchannel(9); });
  EXPECT_THAT(lines(logof(dropped.bytes)),
              ::testing::Contains("2 32 166 noteoff ch0 60 0"));
  EXPECT_THAT(lines(logof(dropped.bytes)), ::testing::Not(::testing::Contains(
                                               ::testing::HasSubstr("ch9"))));
}

TEST(MidiCopy, OddValuesTheReaderDeliversAreCopied) {
  const Bytes src = smf({{0x00, 0xFF, 0x20, 0x01, 0x42,              // prefix of no channel
                          0x00, 0xFF, 0x58, 0x04, 0x01, 0x0E, 0x18, 0x08,  // denominator 2^14
                          0x00, 0xFF, 0x01, 0x00,                    // empty text
                          0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x80, 0x40,  // note 128
                          0x00, 0xE0, 0xFF, 0x7F,                    // a bend byte out of range
                          0x00, 0xF0, 0x03, 0xF0, 0x01, 0xF7,        // a body that starts with F0
                          0x00, 0xF0, 0x04, 0x01, 0xF7, 0x02, 0xF7}});  // and one with an F7 inside
  Copied c = copy(src, [](MidiCopy& m) { m.mapchannel(0, 2); });
  ASSERT_EQ(c.result, 1);
  int16_t map[16] = {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  TempFile f(src);
  EventLog orig(f.path.c_str(), nullptr, BS_READ);
  ASSERT_EQ(orig.readfile(), 1);
  EXPECT_EQ(lines(logof(c.bytes)), lines(orig.remapped(map)));
  EXPECT_THAT(lines(orig.events), ::testing::Contains("1 0 0 channelprefix 66"));
  // The writer takes a leading F0 for the status and ends a body at its first F7.
  const Bytes bodies = {0x00, 0xF0, 0x02, 0x01, 0xF7, 0x00, 0xF0, 0x02, 0x01, 0xF7};
  EXPECT_NE(std::search(c.bytes.begin(), c.bytes.end(), bodies.begin(), bodies.end()),
            c.bytes.end());
}

TEST(MidiCopy, NoDestinationWritesNothing) {
  TempFile in(source());
  MidiCopy mc(in.path.c_str(), nullptr);
  EXPECT_EQ(mc.getdest(), nullptr);
  EXPECT_EQ(mc.readfile(), 1);
  TempFile out(Bytes{});
  MidiWriter w(out.path.c_str());
  mc.setdest(&w);
  EXPECT_EQ(mc.getdest(), &w);
  mc.cleardest();
  EXPECT_EQ(mc.readfile(), 1);
  EXPECT_EQ(w.close(), 1);
  EXPECT_TRUE(contents(out.path).empty());
}

TEST(MidiCopy, ACopyThatFailsPartWayStillClosesItsFile) {
  // The second track breaks off after one note: the copy keeps that note, ends the track and
  // counts both tracks.
  Bytes src = smf({{0x00, 0xF8}, {0x00, 0x90, 0x3C, 0x40, 0x00, 0xF1}});
  ::testing::internal::CaptureStderr();
  Copied c = copy(src);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: unexpected command byte F1\n");
  EXPECT_EQ(c.result, 0);
  EXPECT_THAT(c.bytes, ElementsAre('M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 0x60,  //
                                   'M', 'T', 'r', 'k', 0, 0, 0, 6, 0x00, 0xF8, 0x00, 0xFF, 0x2F,
                                   0x00,  //
                                   'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0x90, 0x3C, 0x40, 0x00,
                                   0xFF, 0x2F, 0x00));
}

TEST(MidiCopy, PreconditionsAreChecked) {
  TempFile in(source());
  MidiCopy mc(in.path.c_str(), nullptr);
  EXPECT_DEATH(mc.mapchannel(16, 0), "Assertion failed: channel >= 0 && channel <= 15");
  EXPECT_DEATH(mc.mapchannel(0, -1), "Assertion failed: .*newchannel >= 0");
  EXPECT_DEATH(mc.dropchannel(-1), "Assertion failed: channel >= 0 && channel <= 15");
  EXPECT_DEATH(mc.setdest(nullptr), "Assertion failed: writer && writer->getf\\(\\)");
  MidiWriter nofile("/nonexistent/dir/out.mid");
  EXPECT_DEATH(mc.setdest(&nofile), "Assertion failed: writer && writer->getf\\(\\)");
}

TEST(Names, NotesAndPrograms) {
  struct Case {
    uint8_t note;
    const char* name;
  } notes[] = {{60, "c4"}, {61, "c#4"}, {0, "c-1"}, {127, "g9"}, {69, "a4"}, {11, "b-1"},
               {255, "d#20"}};
  for (const Case& c : notes) EXPECT_STREQ(notename(c.note), c.name);
  const char* first = notename(60);
  notename(61);
  EXPECT_STREQ(first, "c#4");  // one buffer, overwritten by the next call

  struct Program {
    int16_t program, channel;
    const char* name;
  } programs[] = {{0, 0, "Piano"},  {127, 15, "GunShot"}, {128, 0, "128"}, {-1, 0, "-1"},
                  {25, 9, "Dr3"},   {8, 9, "8"},          {0, 9, "Dr1"},   {24, 9, "Dr7"},
                  {48, 9, "Dr8"},   {64, 9, "Dr6"},       {25, 8, "A.Guitar"},
                  {59, 1, "MutedTrumpet"}, {-32768, 9, "-32768"}};
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    EXPECT_STREQ(programname(p.program, p.channel), p.name);
  }
}

}  // namespace
