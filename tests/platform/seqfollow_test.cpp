// The sequencer link's following of ports as plain logic: the set-up a run sent before it
// first read, kept for connections made later, and a port chosen by a part of its name that
// goes and comes back under another client number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/links/seq/follow.h"
#include "platform/links/seq/setup.h"

namespace {

using platform::Follower;
using platform::SetupRecorder;

std::vector<std::string> kept(const SetupRecorder& r) {
  std::vector<std::string> m;
  for (size_t i = 0; i < r.count(); i++) {
    size_t n;
    const uint8_t* p = r.message(i, n);
    m.emplace_back(reinterpret_cast<const char*>(p), n);
  }
  return m;
}

void add(SetupRecorder& r, const std::string& m) {
  r.add(reinterpret_cast<const uint8_t*>(m.data()), m.size());
}

TEST(SeqSetup, KeepsWhatWasSentBeforeTheFirstReadAsWholeMessages) {
  SetupRecorder r;
  const std::string reset("\xF0\x7E\x7F\x09\x01\xF7", 6), bank("\xB0\x00\x05", 3),
      program("\xC0\x10", 2);
  add(r, reset);
  add(r, bank);
  add(r, program);
  EXPECT_TRUE(r.recording());
  r.stop();
  add(r, std::string("\x90\x3C\x40", 3));  // an echo
  EXPECT_EQ(kept(r), (std::vector<std::string>{reset, bank, program}));
}

TEST(SeqSetup, StopsWholeAtItsBound) {
  SetupRecorder r;
  std::string big(SetupRecorder::kMax / 2, '\x11');
  big.front() = '\xF0';
  big.back() = '\xF7';
  add(r, big);
  add(r, std::string("\xB0\x00\x05", 3));
  add(r, big);  // beyond the bound: not kept, not even in part, and nothing after it
  add(r, std::string("\xC0\x10", 2));
  EXPECT_FALSE(r.recording());
  ASSERT_EQ(r.count(), 2u);
  EXPECT_EQ(kept(r)[0], big);
  EXPECT_EQ(kept(r)[1], std::string("\xB0\x00\x05", 3));
}

TEST(SeqFollow, PicksTheFirstPortWhoseNameHasThePart) {
  struct Case {
    std::vector<std::string> names;
    std::string part, want;
  } cases[] = {
      {{"Midi Through:Midi Through Port-0 14:0", "FLUID Synth:Synth input port 128:0"},
       "FLUID", "FLUID Synth:Synth input port 128:0"},
      {{"aseqdump:aseqdump 129:0", "aseqdump:aseqdump 130:0"}, "aseqdump",
       "aseqdump:aseqdump 129:0"},
      {{"kr_dump:input"}, "kr_late", ""},
      {{}, "x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::pickport(c.names, c.part), c.want) << c.part;
}

TEST(SeqFollow, WaitsJoinsLosesAndJoinsWhatComesBackUnderANewNumber) {
  Follower f("aseqdump");
  EXPECT_TRUE(f.following());
  EXPECT_TRUE(f.waiting());
  EXPECT_EQ(f.candidate({"Midi Through:Midi Through Port-0 14:0"}), "");
  EXPECT_EQ(f.candidate({"aseqdump:aseqdump 128:0"}), "aseqdump:aseqdump 128:0");
  f.joined("aseqdump:aseqdump 128:0");
  EXPECT_FALSE(f.waiting());
  EXPECT_EQ(f.candidate({"aseqdump:aseqdump 129:0"}), "");  // joined: nothing more to join
  // Another port going leaves it joined.
  EXPECT_FALSE(f.lost({"Midi Through:Midi Through Port-0 14:0"}));
  EXPECT_FALSE(f.waiting());
  EXPECT_TRUE(f.lost({"aseqdump:aseqdump 128:0"}));
  EXPECT_TRUE(f.waiting());
  EXPECT_FALSE(f.lost({"aseqdump:aseqdump 128:0"}));  // said once
  EXPECT_EQ(f.candidate({"aseqdump:aseqdump 131:0"}), "aseqdump:aseqdump 131:0");
}

TEST(SeqFollow, AVirtualPortFollowsNothing) {
  Follower f;
  EXPECT_FALSE(f.following());
  EXPECT_FALSE(f.waiting());
  EXPECT_EQ(f.candidate({"aseqdump:aseqdump 128:0"}), "");
  EXPECT_FALSE(f.lost({"aseqdump:aseqdump 128:0"}));
}

}  // namespace
