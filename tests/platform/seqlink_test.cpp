// The sequencer link against a JACK server of the test's own, with a JACK client of the
// test's as the peer.
#include "platform/links/seqlink.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <RtMidi.h>

#include <vector>

#include "platform/links/linkspec.h"
#include "platform/machine/machine.h"
#include "tests/support/jackserver.h"

namespace {

using namespace platform;

// What RtMidi reports once the ports are open lands in the link, which outlives nothing of
// RtMidi's; here RtMidi objects to being polled while it has a callback.
TEST(SeqLink, ReportsAfterOpeningStayWithTheLink) {
  ScopedMachine m;
  JackServer jack;
  ASSERT_TRUE(jack.up());
  auto in = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "keyrelay");
  RtMidiIn* rtin = in.get();
  LinkSpec spec;
  std::string why;
  ASSERT_TRUE(parselink("seq:jack", spec, why));
  SeqLink link(spec.text, std::move(in), std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "keyrelay"));
  ASSERT_TRUE(link.open(spec, why)) << why;
  EXPECT_EQ(link.reported(), "");
  std::vector<unsigned char> message;
  rtin->getMessage(&message);
  EXPECT_NE(link.reported().find("input: "), std::string::npos) << link.reported();
  EXPECT_NE(link.reported().find("callback"), std::string::npos) << link.reported();
}

}  // namespace
