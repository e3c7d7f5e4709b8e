// The sequencer link against a JACK server of the test's own, with a JACK client of the
// test's as the peer.
#include "platform/links/seqlink.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <RtMidi.h>

#include <atomic>
#include <vector>

#include "platform/links/linkspec.h"
#include "platform/links/openlink.h"
#include "platform/machine/machine.h"
#include "tests/support/jackserver.h"

namespace {

using namespace platform;

// A JACK client with one MIDI output that sends a note on every cycle from the first one in
// which its port is connected, the notes numbered 0, 1, 2...
class NoteSource {
 public:
  explicit NoteSource(const char* name) {
    jack_status_t status;
    client_ = jack_client_open(name, JackNoStartServer, &status);
    if (!client_) return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, process, this);
    if (!port_ || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~NoteSource() {
    if (client_) jack_client_close(client_);
  }
  bool ok() const { return client_ != nullptr; }

 private:
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<NoteSource*>(arg);
    void* buf = jack_port_get_buffer(self->port_, frames);
    jack_midi_clear_buffer(buf);
    if (jack_port_connected(self->port_) && self->sent_ < 100) {
      jack_midi_data_t note[3] = {0x90, jack_midi_data_t(self->sent_++), 0x40};
      jack_midi_event_write(buf, 0, note, sizeof note);
    }
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::atomic<int> sent_{0};
};

// Gathers what the link receives until it holds n bytes or nothing more comes for a while.
std::vector<uint8_t> receive(MidiLink& link, size_t n) {
  std::vector<uint8_t> got;
  for (int idle = 0; got.size() < n && idle < 300;) {
    if (link.waiting()) {
      got.push_back(link.read());
      idle = 0;
    } else {
      waitevents(10000);
      idle++;
    }
  }
  return got;
}

// Input that arrives the moment the link connects to an existing port is not lost: the first
// note the link delivers is the first one the source sent.
TEST(SeqLink, InputFromTheFirstCycleConnected) {
  ScopedMachine m;
  JackServer jack;
  ASSERT_TRUE(jack.up());
  NoteSource source("kr_source");
  ASSERT_TRUE(source.ok());
  std::string why;
  auto link = openlink("seq:jack,in=kr_source", why);
  ASSERT_NE(link, nullptr) << why;
  std::vector<uint8_t> got = receive(*link, 6);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got, (std::vector<uint8_t>{0x90, 0, 0x40, 0x90, 1, 0x40}));
}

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
