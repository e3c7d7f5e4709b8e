/*
 * Feeds byte streams from memory to the MIDI input parser and compares the calls it makes with
 * expected text. Recorder hands out the bytes through nextbyte and writes one log line per
 * delivery, so a single vector comparison checks kind, order and data together. The table's
 * streams run under both settings of allmessages; the remaining tests cover quit, state left after
 * a run, the length limit and pushback. A used-up stream reads as -1, which the tests expect back
 * from run.
 */
#include "app/midiinparser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(int16_t st, const uint8_t* d, uint16_t n) {
  std::string s;
  // Room for a space, two hex digits and the terminating zero.
  char b[4];
  std::snprintf(b, sizeof b, "%02X", st);
  s += b;
  for (uint16_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, " %02X", d[i]);
    s += b;
  }
  return s;
}

// Logs every call as text, reading its bytes from a vector.
class Recorder : public MidiInParser {
 public:
  explicit Recorder(Bytes in, bool all) : in_(std::move(in)) {
    if (all) flags |= allmessages;
  }
  int16_t nextbyte() override {
    // The base class goes first, because a byte given to pushback must come out before the next
    // one from the vector. Bytes are widened from unsigned, so 0xFF arrives as 255 and can't be
    // mistaken for the -1 that marks the end.
    int16_t b = MidiInParser::nextbyte();
    if (b >= 0) return b;
    return pos_ < in_.size() ? in_[pos_++] : -1;
  }
  int16_t quit() override {
    quits++;
    return 0;
  }
  void onnoteon(int16_t c, int16_t n, int16_t v) override { note("on", c, n, v); }
  void onnoteoff(int16_t c, int16_t n, int16_t v) override { note("off", c, n, v); }
  void onclock() override { log.push_back("clock"); }
  void onstart() override { log.push_back("start"); }
  void oncontinue() override { log.push_back("continue"); }
  void onstop() override { log.push_back("stop"); }
  void onsensing() override { log.push_back("sensing"); }
  void onother(int16_t st, uint8_t* d, uint16_t n) override { log.push_back("other " + hex(st, d, n)); }
  void onmessage(int16_t st, uint8_t* d, uint16_t n) override { log.push_back("msg " + hex(st, d, n)); }

  std::vector<std::string> log;
  int quits = 0;

 private:
  void note(const char* k, int16_t c, int16_t n, int16_t v) {
    char b[32];
    // The channel is decimal and the data hex: channel 5, note 60, velocity 64 gives "off 5 3C
    // 40".
    std::snprintf(b, sizeof b, "%s %d %02X %02X", k, c, n, v);
    log.push_back(b);
  }
  Bytes in_;
  size_t pos_ = 0;
};

// One stream with both expected logs. Under running status the status byte is filled in: 3E 00
// after 90 3C 64 is "off 0 3E 00" in split but "msg 90 3E 00" in all, where velocity 0 is not
// turned into a note off.
struct Case {
  const char* what;
  Bytes in;
  std::vector<std::string> split;  // allmessages clear: per-kind operations
  std::vector<std::string> all;    // allmessages set: everything to onmessage
};

// A final F7 closes the system exclusive before it but is not delivered itself when the input ends
// there: F0 43 F8 10 F7 logs only the clock and F0 43 10, while an F7 followed by 90 gets its own
// line.
const Case cases[] = {
    {"leading data bytes are discarded", {0x3C, 0x64, 0x90, 0x3C, 0x64},
     {"on 0 3C 64"}, {"msg 90 3C 64"}},
    {"running status, velocity 0 is a note off", {0x90, 0x3C, 0x64, 0x3E, 0x00},
     {"on 0 3C 64", "off 0 3E 00"}, {"msg 90 3C 64", "msg 90 3E 00"}},
    {"note off keeps its velocity", {0x85, 0x3C, 0x40}, {"off 5 3C 40"}, {"msg 85 3C 40"}},
    {"active sensing between messages keeps running status",
     {0x90, 0x3C, 0x64, 0xFE, 0x3E, 0x00},
     {"on 0 3C 64", "sensing", "off 0 3E 00"}, {"msg 90 3C 64", "msg FE", "msg 90 3E 00"}},
    // The input ends right after the data bytes: what is delivered came without waiting for
    // a further byte.
    {"program change, pressures and pitch bend come as soon as their data bytes did",
     {0xC5, 0x2A, 0xD0, 0x30, 0xA1, 0x3C, 0x10, 0xE2, 0x00, 0x40},
     {"other C5 2A", "other D0 30", "other A1 3C 10", "other E2 00 40"},
     {"msg C5 2A", "msg D0 30", "msg A1 3C 10", "msg E2 00 40"}},
    {"a lone pitch bend at the end of the input", {0x90, 0x3C, 0x40, 0xE0, 0x00, 0x40},
     {"on 0 3C 40", "other E0 00 40"}, {"msg 90 3C 40", "msg E0 00 40"}},
    {"running status goes on: each value is a message of its own",
     {0xC0, 0x05, 0x06, 0xD1, 0x10, 0x11, 0xA2, 0x3C, 0x10, 0x3E, 0x20, 0xE3, 0x00, 0x40, 0x7F,
      0x7F},
     {"other C0 05", "other C0 06", "other D1 10", "other D1 11", "other A2 3C 10",
      "other A2 3E 20", "other E3 00 40", "other E3 7F 7F"},
     {"msg C0 05", "msg C0 06", "msg D1 10", "msg D1 11", "msg A2 3C 10", "msg A2 3E 20",
      "msg E3 00 40", "msg E3 7F 7F"}},
    {"half a pitch bend at the end is not delivered", {0xE0, 0x00, 0x40, 0x00},
     {"other E0 00 40"}, {"msg E0 00 40"}},
    {"system exclusive, then F7 as a message of its own",
     {0xF0, 0x41, 0x10, 0x42, 0xF7, 0x90, 0x3C, 0x64},
     {"other F0 41 10 42", "other F7", "on 0 3C 64"},
     {"msg F0 41 10 42", "msg F7", "msg 90 3C 64"}},
    {"controllers always go to onmessage", {0xB0, 0x07, 0x64}, {"msg B0 07 64"}, {"msg B0 07 64"}},
    {"real-time kinds", {0xF8, 0xFA, 0xFB, 0xFC, 0xFE},
     {"clock", "start", "continue", "stop", "sensing"},
     {"msg F8", "msg FA", "msg FB", "msg FC", "msg FE"}},
    {"a clock byte inside a note is delivered first and the note stays whole",
     {0x90, 0x3C, 0xF8, 0x64}, {"clock", "on 0 3C 64"}, {"msg F8", "msg 90 3C 64"}},
    {"a clock byte inside a pitch bend does not split it",
     {0xE0, 0x00, 0xF8, 0x40, 0x90}, {"clock", "other E0 00 40"}, {"msg F8", "msg E0 00 40"}},
    {"a clock byte inside a program change's running status",
     {0xC0, 0x05, 0xF8, 0x06, 0xE1, 0x00, 0x40, 0xF8, 0x00},
     {"other C0 05", "clock", "other C0 06", "other E1 00 40", "clock"},
     {"msg C0 05", "msg F8", "msg C0 06", "msg E1 00 40", "msg F8"}},
    {"a clock byte inside system exclusive does not end it",
     {0xF0, 0x43, 0xF8, 0x10, 0xF7}, {"clock", "other F0 43 10"}, {"msg F8", "msg F0 43 10"}},
    {"a status byte cuts a note short; it is delivered as received",
     {0x90, 0x3C, 0x80, 0x3C, 0x00},
     {"other 90 3C", "off 0 3C 00"}, {"msg 90 3C", "msg 80 3C 00"}},
    {"a program change cut short by the next status has no data",
     {0xC2, 0x91, 0x3C, 0x64}, {"other C2", "on 1 3C 64"}, {"msg C2", "msg 91 3C 64"}},
    {"an unfinished message at the end is not delivered", {0x90, 0x3C, 0x64, 0x3E}, {"on 0 3C 64"},
     {"msg 90 3C 64"}},
    {"data before any status never reaches a message", {0x01, 0x02, 0x03}, {}, {}},
};

TEST(MidiInParser, MessagesFromByteStreams) {
  for (const Case& c : cases) {
    for (bool all : {false, true}) {
      // A new Recorder each time, since running status and the read position would carry over from
      // the run before.
      Recorder r(c.in, all);
      EXPECT_EQ(r.run(), -1) << c.what;
      EXPECT_EQ(r.log, all ? c.all : c.split) << c.what << (all ? " (allmessages)" : "");
    }
  }
}

TEST(MidiInParser, QuitAfterFirstStatusAndEveryMessageEndsTheRun) {
  Recorder r({0x90, 0x3C, 0x64, 0x3E, 0x00, 0xFE}, true);
  EXPECT_EQ(r.run(), -1);
  EXPECT_EQ(r.quits, 4);  // after the first status and after each of the three messages

  struct Stopper : Recorder {
    using Recorder::Recorder;
    // Asks to stop with 7 once one message is logged. The pair 3E 00 would make a second message,
    // so a longer log means the run went on after quit's answer.
    int16_t quit() override { return log.size() == 1 ? 7 : 0; }
  } s({0x90, 0x3C, 0x64, 0x3E, 0x00}, true);
  EXPECT_EQ(s.run(), 7);
  EXPECT_EQ(s.log.size(), 1u);
}

TEST(MidiInParser, RunningStatusAndBufferCarryOverToTheNextRun) {
  Recorder r({0x90, 0x3C, 0x64}, true);
  r.run();
  EXPECT_EQ(r.status, 0x90);
  // Checked only from below: the buffer had to hold two data bytes but may be larger.
  EXPECT_GE(r.size, 2);
}

TEST(MidiInParser, EndlessSystemExclusiveIsCutAtTheLimitWithoutWrapping) {
  // 70000 data bytes: more than a 16-bit count holds.
  Bytes in{0xF0};
  // Kept in 16 bits, a count of 70000 would wrap to 4464.
  in.resize(1 + 70000, 0x55);
  in.push_back(0xF7);
  struct Sizes : Recorder {
    using Recorder::Recorder;
    // With allmessages set, system exclusive arrives here. The test on F0 keeps the F7 that
    // follows from overwriting length.
    void onmessage(int16_t st, uint8_t* d, uint16_t n) override {
      if (st == 0xF0) {
        length = n;
        intact = true;
        for (uint16_t i = 0; i < n; i++) intact = intact && d[i] == 0x55;
      }
    }
    uint16_t length = 0;
    // Starts false, so the test fails if no F0 message is delivered.
    bool intact = false;
  } r(in, true);
  r.run();
  EXPECT_EQ(r.length, MidiInParser::maxdata);
  EXPECT_TRUE(r.intact);
  EXPECT_EQ(r.size, MidiInParser::maxdata);
}

TEST(MidiInParser, PushbackIsReturnedOnce) {
  // The bare parser has no input of its own, so it returns -1 unless a byte was pushed back.
  MidiInParser p;
  EXPECT_EQ(p.nextbyte(), -1);
  p.pushback(0x90);
  EXPECT_EQ(p.nextbyte(), 0x90);
  EXPECT_EQ(p.nextbyte(), -1);
  p.append(-1);  // ignored
  EXPECT_EQ(p.len, 0);
}

}  // namespace
