/*
 * Checks how a raw MIDI byte stream is split into messages, first byte by byte and then as whole
 * messages. Framer takes one byte at a time and answers with its role; complete() and cut() then
 * tell whether the current message is finished and whether a status byte broke off the one before.
 * StreamFramer hands messages to a callback, with running status spelled out and real-time bytes
 * passed on ahead of the message they interrupt. Both carry state from byte to byte, so a case
 * starts with a fresh object.
 */
#include "midi/midiwire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using midiwire::Role;

// F0 gives -1 because an exclusive has no fixed length. 0x40 is no status byte at all and gives 0,
// the same as a status without data.
TEST(MidiWire, DataLengthsByStatus) {
  struct Case {
    uint8_t status;
    int length;
  } cases[] = {
      {0x80, 2}, {0x9F, 2}, {0xA0, 2}, {0xB5, 2}, {0xC0, 1}, {0xDF, 1}, {0xE3, 2},
      {0xF0, -1}, {0xF1, 1}, {0xF2, 2}, {0xF3, 1}, {0xF4, 0}, {0xF6, 0}, {0xF7, 0},
      {0xF8, 0}, {0xFE, 0}, {0xFF, 0}, {0x40, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(midiwire::datalength(c.status), c.length) << int(c.status);
}

// The role of every byte, as one letter each: s stray, r real time, S start, R running,
// d data; a trailing * marks a byte after which the message is complete.
std::string roles(const Bytes& in) {
  midiwire::Framer f;
  std::string out;
  for (uint8_t b : in) {
    Role r = f.feed(b);
    // The string is indexed by the enum's value, so its letters must follow the order of Role: 0
    // stray, 1 real time, 2 start, 3 running, 4 data.
    out += "srSRd"[int(r)];
    if (r != Role::realtime && f.complete()) out += '*';
    out += ' ';
  }
  return out;
}

TEST(MidiWire, EveryByteHasItsRole) {
  struct Case {
    const char* what;
    Bytes in;
    const char* want;
  } cases[] = {
      {"data before any status", {0x3C, 0x64, 0x90}, "s* s* S "},
      {"running status", {0x90, 60, 64, 62, 0}, "S d d* R d* "},
      {"program takes one byte", {0xC0, 5, 6}, "S d* R* "},
      {"clock between data bytes", {0x90, 60, 0xF8, 64}, "S d r d* "},
      {"exclusive ends at F7", {0xF0, 1, 0xF8, 2, 0xF7, 5}, "S d r d d* s* "},
      {"status cuts a note", {0x90, 60, 0xB0, 7, 100}, "S d S d d* "},
      {"system common cancels running status", {0x90, 60, 64, 0xF2, 1, 2, 3}, "S d d* S d d* s* "},
      {"F7 outside an exclusive is a message of its own", {0xF7, 1}, "S* s* "},
      {"tune request alone", {0xF6, 0xF6}, "S* S* "},
  };
  for (const Case& c : cases) EXPECT_EQ(roles(c.in), c.want) << c.what;
}

TEST(MidiWire, CutTellsAnUnfinishedMessage) {
  midiwire::Framer f;
  for (uint8_t b : {0x90, 60}) f.feed(b);
  // The note on still lacks its velocity when 80 arrives, so it is cut. The note off then gets
  // both its data bytes, and the F0 after it cuts nothing.
  f.feed(0x80);
  EXPECT_TRUE(f.cut());
  for (uint8_t b : {60, 0}) f.feed(b);
  f.feed(0xF0);
  EXPECT_FALSE(f.cut());
  f.feed(0x90);
  EXPECT_TRUE(f.cut()) << "an exclusive ended by another status is cut";
}

TEST(MidiWire, LongExclusiveKeepsItsStartAndEnd) {
  // With a limit of 4 the framer keeps F0 1 2 3, drops 4 5 6 and still appends the closing F7, so
  // five bytes come out.
  midiwire::StreamFramer f(4);
  Bytes got;
  for (uint8_t b : Bytes{0xF0, 1, 2, 3, 4, 5, 6, 0xF7})
    f.feed(b, [&](const uint8_t* p, size_t n) { got.assign(p, p + n); });
  EXPECT_EQ(got, (Bytes{0xF0, 1, 2, 3, 0xF7}));
}

}  // namespace

namespace {

// A stream cut into the messages it carries, every byte handed on in one of them: the same
// whether it comes a byte at a time (from the card) or in blocks (read from a line).
TEST(MidiWire, AStreamIsCutIntoTheMessagesItCarriesEveryByteKept) {
  using B = std::vector<uint8_t>;
  using Msgs = std::vector<B>;
  const struct {
    const char* what;
    B in;
    Msgs out;
  } cases[] = {
      {"running status is spelled out", {0x90, 0x3C, 0x40, 0x3E, 0x40, 0xC1, 0x05, 0x06},
       {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x40}, {0xC1, 0x05}, {0xC1, 0x06}}},
      {"a clock inside a note goes before it", {0x90, 0x3C, 0xF8, 0x40},
       {{0xF8}, {0x90, 0x3C, 0x40}}},
      {"a note cut short by the next status goes as it came", {0x90, 0x3C, 0x80, 0x3C, 0x00},
       {{0x90, 0x3C}, {0x80, 0x3C, 0x00}}},
      {"a stray data byte and an F7 of no exclusive are messages of their own", {0x22, 0xF7},
       {{0x22}, {0xF7}}},
      {"an exclusive whole, a clock inside it before it", {0xF0, 0x43, 0xF8, 0x10, 0xF7, 0xF6},
       {{0xF8}, {0xF0, 0x43, 0x10, 0xF7}, {0xF6}}},
      {"an exclusive cut by a status byte goes as it came", {0xF0, 0x43, 0x90, 0x3C, 0x40},
       {{0xF0, 0x43}, {0x90, 0x3C, 0x40}}},
      {"system common cancels running status: what follows is stray",
       {0x90, 0x3C, 0x40, 0xF3, 0x01, 0x3E, 0x40},
       {{0x90, 0x3C, 0x40}, {0xF3, 0x01}, {0x3E}, {0x40}}},
      {"a tune request is whole alone", {0xF6}, {{0xF6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Blocks of 1 take the single-byte feed, blocks of 2 split messages between calls, and 64 is
    // longer than any input here, so everything comes in one call.
    for (size_t block : {size_t(1), size_t(2), size_t(64)}) {
      midiwire::StreamFramer f;
      Msgs got;
      auto emit = [&](const uint8_t* p, size_t n) { got.emplace_back(p, p + n); };
      for (size_t i = 0; i < c.in.size(); i += block) {
        const size_t n = std::min(block, c.in.size() - i);
        if (block == 1) f.feed(c.in[i], emit);
        else f.feed(c.in.data() + i, n, emit);
      }
      EXPECT_EQ(got, c.out) << "in blocks of " << block;
      EXPECT_FALSE(f.open());
    }
  }
}

}  // namespace
