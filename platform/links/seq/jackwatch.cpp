#include "platform/links/seq/jackwatch.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "platform/links/openlink.h"
#include "platform/links/seq/handoff.h"

namespace platform {
namespace {

constexpr const char* kProbeName = "keyrelay";
// A name apart from RtMidi's two clients.
constexpr const char* kWatchName = "keyrelay-watch";
constexpr const char* kSetupPort = "setup";
// How long opening waits for the connections it made to take effect.
constexpr int kConnectMs = 1000;
// What RtMidi's ports of the link are called.
constexpr const char* kLinkPorts = ":keyrelay$";
constexpr const char* kLinkSuffix = ":keyrelay";

void nothing(const char*) {}

// Keeps libjack's own messages off the standard error stream.
void quietjack() {
  jack_set_error_function(nothing);
  jack_set_info_function(nothing);
}

bool endswith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Every port of the kind by name, in the server's order.
std::vector<std::string> portnames(jack_client_t* c, const char* pattern, unsigned long flags) {
  std::vector<std::string> names;
  if (const char** ports = jack_get_ports(c, pattern, JACK_DEFAULT_MIDI_TYPE, flags)) {
    for (const char** p = ports; *p; p++) names.push_back(*p);
    jack_free(ports);
  }
  return names;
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
  jack_set_port_registration_callback(c, registration, w.get());
  jack_set_port_connect_callback(c, connection, w.get());
  jack_on_shutdown(c, shutdown, w.get());
  w->buffer_.store(jack_port_type_get_buffer_size(c, JACK_DEFAULT_MIDI_TYPE));
  w->setupport_ = jack_port_register(c, kSetupPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!w->setupport_ || jack_activate(c) != 0) return nullptr;
  // The ports there were before the callbacks began.
  for (const std::string& n : portnames(c, nullptr, 0))
    if (jack_port_t* p = jack_port_by_name(c, n.c_str())) {
      std::lock_guard<std::mutex> lock(w->mu_);
      w->ports_.emplace(p, Port{n, static_cast<unsigned long>(jack_port_flags(p)), w->order_++});
    }
  return w;
}

JackWatch::~JackWatch() {
  if (client_) jack_client_close(client_);
}

std::set<std::string> JackWatch::linkports(Side side) const {
  auto names = portnames(client_, kLinkPorts, side == out ? JackPortIsOutput : JackPortIsInput);
  return {names.begin(), names.end()};
}

void JackWatch::opening() {
  before_[in] = linkports(in);
  before_[out] = linkports(out);
}

// A connection counts from a cycle after it is made: what RtMidi's output sends before reaches
// no one. Waits, a while at most, until the output that is new since before (RtMidi's, just
// opened and connected to a port it was asked for) is connected.
void JackWatch::opened(Side side, const std::string& joined) {
  std::vector<std::string> fresh;
  for (const auto& n : linkports(side))
    if (!before_[side].count(n)) fresh.push_back(n);
  mine_[side] = fresh.size() == 1 ? fresh[0] : "";
  if (side != out || joined.empty() || mine_[out].empty()) return;
  jack_port_t* port = jack_port_by_name(client_, mine_[out].c_str());
  for (int ms = 0; port && ms < kConnectMs && jack_port_connected(port) < 1; ms++) {
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  // At the start the set-up goes the ordinary way; on a server that came back, as to any
  // new connection.
  expected_.insert(joined);
  if (setup_ && setup_->count() > 0) {
    queue_.push_back(joined);
    nextsetup();
  }
}

void JackWatch::beforesend() {
  if (!news_.exchange(false, std::memory_order_acq_rel)) return;
  std::vector<std::pair<std::string, std::string>> made;
  {
    std::lock_guard<std::mutex> lock(mu_);
    made.swap(connected_);
  }
  for (const auto& [from, to] : made)
    if (!mine_[out].empty() && from == mine_[out] && !expected_.erase(to)) queue_.push_back(to);
  nextsetup();
}

SeqWatch::News JackWatch::heed() {
  News n;
  {
    std::lock_guard<std::mutex> lock(mu_);
    n.went.swap(went_);
    n.came = std::exchange(came_, false);
  }
  news_.store(true, std::memory_order_release);
  beforesend();
  return n;
}

bool JackWatch::busy() const {
  return jobon_ || !queue_.empty() || news_.load(std::memory_order_acquire);
}

void JackWatch::nextsetup() {
  if (jobon_ && jobdone_.load(std::memory_order_acquire)) {
    // Gone out in a cycle already run: the connection may go.
    jack_disconnect(client_, jack_port_name(setupport_), dest_.c_str());
    std::lock_guard<std::mutex> lock(jobmu_);
    jobon_ = false;
    job_.clear();
    jobdone_.store(false, std::memory_order_release);
  }
  while (!jobon_ && !queue_.empty()) {
    dest_ = queue_.front();
    queue_.pop_front();
    std::vector<std::vector<uint8_t>> job;
    for (size_t i = 0; setup_ && i < setup_->count(); i++) {
      size_t n;
      const uint8_t* p = setup_->message(i, n);
      job.emplace_back(p, p + n);
    }
    if (job.empty()) continue;
    int r = jack_connect(client_, jack_port_name(setupport_), dest_.c_str());
    if (r != 0 && r != EEXIST) continue;
    std::lock_guard<std::mutex> lock(jobmu_);
    job_ = std::move(job);
    jobat_ = 0;
    seen_ = false;
    jobon_ = true;
  }
}

void JackWatch::writesetup(uint32_t frames) {
  void* buf = jack_port_get_buffer(setupport_, frames);
  jack_midi_clear_buffer(buf);
  std::unique_lock<std::mutex> lock(jobmu_, std::try_to_lock);
  if (!lock || !jobon_ || jobdone_.load(std::memory_order_relaxed)) return;
  // A connection counts from the cycle after it shows.
  if (!std::exchange(seen_, seen_ || jack_port_connected(setupport_) > 0)) return;
  bool first = true;
  while (jobat_ < job_.size()) {
    const auto& m = job_[jobat_];
    if (jack_midi_event_write(buf, 0, m.data(), m.size()) != 0) {
      if (!first) break;
      // Longer than any cycle carries: left out, as the output leaves it out.
    }
    jobat_++;
    first = false;
  }
  if (jobat_ == job_.size()) {
    jobdone_.store(true, std::memory_order_release);
    poke(efd_);
  }
}

// From the registrations rather than from the server: a port that went is still listed by it
// for a while, and a connection to it would wait on a server busy closing its client.
std::vector<std::string> JackWatch::ports(Side side) const {
  unsigned long want = side == out ? JackPortIsInput : JackPortIsOutput;
  std::map<uint64_t, std::string> byorder;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [p, port] : ports_)
      if ((port.flags & want) && p != setupport_ && port.name != mine_[in] &&
          port.name != mine_[out])
        byorder.emplace(port.order, port.name);
  }
  std::vector<std::string> names;
  for (auto& [order, name] : byorder) names.push_back(name);
  return names;
}

bool JackWatch::join(Side side, const std::string& peer) {
  if (mine_[side].empty()) return false;
  int r = side == out ? jack_connect(client_, mine_[out].c_str(), peer.c_str())
                      : jack_connect(client_, peer.c_str(), mine_[in].c_str());
  if (r != 0 && r != EEXIST) return false;
  if (side == out) {
    // Echoes wait from now on, until the set-up is out.
    expected_.insert(peer);
    queue_.push_back(peer);
    nextsetup();
  }
  return true;
}

int JackWatch::process(uint32_t frames, void* self) {
  auto* w = static_cast<JackWatch*>(self);
  w->cycles_.fetch_add(1, std::memory_order_release);
  w->writesetup(frames);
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

// On libjack's notification thread.
void JackWatch::registration(uint32_t id, int reg, void* self) {
  auto* w = static_cast<JackWatch*>(self);
  jack_port_t* p = jack_port_by_id(w->client_, id);
  if (!p) return;
  {
    std::lock_guard<std::mutex> lock(w->mu_);
    if (reg) {
      if (std::strcmp(jack_port_type(p), JACK_DEFAULT_MIDI_TYPE) != 0) return;
      w->ports_[p] =
          Port{jack_port_name(p), static_cast<unsigned long>(jack_port_flags(p)), w->order_++};
      w->came_ = true;
    } else {
      auto at = w->ports_.find(p);
      if (at == w->ports_.end()) return;
      w->went_.push_back(at->second.name);
      w->ports_.erase(at);
    }
  }
  poke(w->efd_);
}

void JackWatch::connection(uint32_t a, uint32_t b, int connect, void* self) {
  auto* w = static_cast<JackWatch*>(self);
  jack_port_t* pa = jack_port_by_id(w->client_, a);
  jack_port_t* pb = jack_port_by_id(w->client_, b);
  if (!connect || !pa || !pb) return;
  if (!(jack_port_flags(pa) & JackPortIsOutput)) std::swap(pa, pb);
  std::string from = jack_port_name(pa);
  if (!endswith(from, kLinkSuffix)) return;
  {
    std::lock_guard<std::mutex> lock(w->mu_);
    w->connected_.emplace_back(from, jack_port_name(pb));
  }
  w->news_.store(true, std::memory_order_release);
  poke(w->efd_);
}

}  // namespace platform
