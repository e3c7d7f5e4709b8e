#include "platform/links/seq/jackwatch.h"

#include <jack/jack.h>
#include <time.h>

#include <vector>

#include "platform/links/openlink.h"
#include "platform/links/seq/handoff.h"

namespace platform {
namespace {

constexpr const char* kProbeName = "keyrelay";
// A name apart from RtMidi's two clients.
constexpr const char* kWatchName = "keyrelay-watch";
// How long opening waits for the connections it made to take effect.
constexpr int kConnectMs = 1000;

void nothing(const char*) {}

// Keeps libjack's own messages off the standard error stream.
void quietjack() {
  jack_set_error_function(nothing);
  jack_set_info_function(nothing);
}

}  // namespace

bool jackreachable() {
  quietjack();
  jack_status_t status;
  jack_client_t* probe = jack_client_open(kProbeName, JackNoStartServer, &status);
  if (!probe) return false;
  jack_client_close(probe);
  return true;
}

std::unique_ptr<JackWatch> JackWatch::open(int efd) {
  quietjack();
  jack_status_t status;
  jack_client_t* c = jack_client_open(kWatchName, JackNoStartServer, &status);
  if (!c) return nullptr;
  std::unique_ptr<JackWatch> w(new JackWatch(c, efd));
  jack_set_process_callback(c, process, w.get());
  jack_set_buffer_size_callback(c, buffersize, w.get());
  jack_on_shutdown(c, shutdown, w.get());
  w->buffer_.store(jack_port_type_get_buffer_size(c, JACK_DEFAULT_MIDI_TYPE));
  if (jack_activate(c) != 0) return nullptr;
  return w;
}

JackWatch::~JackWatch() {
  if (client_) jack_client_close(client_);
}

std::set<std::string> JackWatch::outputs() const {
  std::set<std::string> names;
  if (const char** ports = jack_get_ports(client_, ":keyrelay$", JACK_DEFAULT_MIDI_TYPE,
                                          JackPortIsOutput)) {
    for (const char** p = ports; *p; p++) names.insert(*p);
    jack_free(ports);
  }
  return names;
}

void JackWatch::opening(const LinkSpec& spec) {
  before_.clear();
  if (!spec.out.empty()) before_ = outputs();
}

// A connection counts from a cycle after it is made: what RtMidi's output sends before reaches
// no one. Waits, a while at most, until the output that is new since before (RtMidi's, just
// opened and connected to a port it was asked for) is connected.
void JackWatch::opened(const LinkSpec& spec) {
  if (spec.out.empty()) return;
  std::vector<std::string> fresh;
  for (const auto& n : outputs())
    if (!before_.count(n)) fresh.push_back(n);
  jack_port_t* out = fresh.size() == 1 ? jack_port_by_name(client_, fresh[0].c_str()) : nullptr;
  for (int ms = 0; out && ms < kConnectMs && jack_port_connected(out) < 1; ms++) {
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

int JackWatch::process(uint32_t, void* self) {
  auto* w = static_cast<JackWatch*>(self);
  w->cycles_.fetch_add(1, std::memory_order_release);
  if (w->want_.exchange(false, std::memory_order_acq_rel)) poke(w->efd_);
  return 0;
}

int JackWatch::buffersize(uint32_t frames, void* self) {
  static_cast<JackWatch*>(self)->buffer_.store(frames * sizeof(float), std::memory_order_relaxed);
  return 0;
}

void JackWatch::shutdown(void* self) {
  auto* w = static_cast<JackWatch*>(self);
  w->gone_.store(true, std::memory_order_release);
  poke(w->efd_);
}

}  // namespace platform
