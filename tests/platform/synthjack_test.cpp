// The synthesiser on a JACK server of the test's own (dummy driver): its audio ports appear
// under keyrelay's name, are connected to the system's playback, and carry sound once a note
// comes through the link.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/links/openlink.h"
#include "platform/machine/machine.h"
#include "platform/machine/pacer.h"
#include "tests/support/cardside.h"
#include "tests/support/jackserver.h"

namespace {

using namespace platform;

bool until(const std::function<bool()>& ok, int seconds = 20) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    waitevents(10000);
  }
  return true;
}

// A JACK client with one audio input that keeps the loudest sample it has heard.
class Meter {
 public:
  Meter() {
    jack_status_t status;
    client_ = jack_client_open("kr_meter", JackNoStartServer, &status);
    if (!client_) return;
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, process, this);
    if (!port_ || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~Meter() {
    if (client_) jack_client_close(client_);
  }
  jack_client_t* client() const { return client_; }
  std::string name() const { return client_ ? jack_port_name(port_) : ""; }
  float peak() const { return peak_.load(); }
  // The ports of a client, by the server's names.
  std::vector<std::string> ports(const std::string& pattern, unsigned long flags) const {
    std::vector<std::string> v;
    if (const char** p = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, flags)) {
      for (const char** q = p; *q; q++) v.push_back(*q);
      jack_free(p);
    }
    return v;
  }

 private:
  static int process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<Meter*>(arg);
    const float* in = static_cast<const float*>(jack_port_get_buffer(self->port_, frames));
    float top = self->peak_.load();
    for (jack_nframes_t i = 0; i < frames; i++) top = std::max(top, std::fabs(in[i]));
    self->peak_.store(top);
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::atomic<float> peak_{0};
};

TEST(SynthJack, ItsPortsPlayIntoThePlaybackAndSoundWhenANoteComes) {
  ScopedMachine m;
  JackServer jack(64);
  ASSERT_TRUE(jack.up());
  setenv("KEYRELAY_AUDIO", "jack", 1);
  setenv("KEYRELAY_SOUNDFONT", "/usr/share/sounds/sf2/TimGM6mb.sf2", 1);
  std::string why;
  auto link = openlink("seq:jack,out=synth", why);
  unsetenv("KEYRELAY_AUDIO");
  unsetenv("KEYRELAY_SOUNDFONT");
  ASSERT_NE(link, nullptr) << why;
  Meter meter;
  ASSERT_TRUE(meter.client());

  // The synthesiser's two outputs, under keyrelay's name, each joined to a playback port.
  std::vector<std::string> outs;
  ASSERT_TRUE(until([&] {
    outs = meter.ports("^keyrelay:", JackPortIsOutput);
    return outs.size() == 2;
  })) << outs.size();
  for (const std::string& o : outs) {
    jack_port_t* p = jack_port_by_name(meter.client(), o.c_str());
    ASSERT_NE(p, nullptr) << o;
    std::string joined;
    EXPECT_TRUE(until([&] {
      if (const char** to = jack_port_get_all_connections(meter.client(), p)) {
        joined = to[0];
        jack_free(to);
      }
      return joined.rfind("system:playback_", 0) == 0;
    })) << o << " is joined to " << (joined.empty() ? "nothing" : joined);
  }

  ASSERT_EQ(jack_connect(meter.client(), outs[0].c_str(), meter.name().c_str()), 0);
  // Silence until a note comes; then sound.
  EXPECT_TRUE(until([&] { return link->peers().find("synth (TimGM6mb)") != std::string::npos; }));
  EXPECT_EQ(meter.peak(), 0.0f);
  CardSide card(*link);
  for (uint8_t b : {0x90, 0x45, 0x64}) card.write(b);
  EXPECT_TRUE(until([&] { return meter.peak() > 0.01f; })) << meter.peak();
  for (uint8_t b : {0x80, 0x45, 0x00}) card.write(b);
}

}  // namespace
