// The sequencer link's following of ports as plain logic: a port chosen by a part of its name
// that goes and comes back under another client number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/links/seq/follow.h"

namespace {

using platform::Follower;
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
