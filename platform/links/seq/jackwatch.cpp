#include "platform/links/seq/jackwatch.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "platform/links/openlink.h"
#include "platform/links/seq/follow.h"
#include "platform/links/seq/handoff.h"
#include "platform/machine/pacer.h"

namespace platform {
namespace {

constexpr const char* kProbeName = "keyrelay-probe";
// keyrelay's one client and its ports; JACK gives a second run's client a name of its own.
constexpr const char* kClientName = "keyrelay";
constexpr const char* kInPort = "in";
constexpr const char* kOutPort = "out";
constexpr const char* kSetupPort = "setup";
// How long opening waits for the connections it made to take effect.
constexpr int kConnectMs = 1000;
// What waits for the cycles to send it: far more than a cycle carries.
constexpr size_t kRing = 65536;

void nothing(const char*) {}

// The process's audio and the client open now that plays it.
std::mutex registrymu;
JackAudio* registered = nullptr;
JackWatch* current = nullptr;

// Keeps libjack's own messages off the standard error stream.
void quietjack() {
  jack_set_error_function(nothing);
  jack_set_info_function(nothing);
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

JackWatch::JackWatch(jack_client_t* c, Handoff& hand) : client_(c), hand_(hand), efd_(hand.fd()) {}

std::unique_ptr<JackWatch> JackWatch::open(Handoff& hand) {
  quietjack();
  jack_status_t status;
  jack_client_t* c = jack_client_open(kClientName, JackNoStartServer, &status);
  if (!c) return nullptr;
  std::unique_ptr<JackWatch> w(new JackWatch(c, hand));
  w->ring_ = jack_ringbuffer_create(kRing);
  jack_set_process_callback(c, process, w.get());
  jack_set_buffer_size_callback(c, buffersize, w.get());
  jack_set_port_registration_callback(c, registration, w.get());
  jack_set_port_connect_callback(c, connection, w.get());
  jack_on_shutdown(c, shutdown, w.get());
  w->buffer_.store(jack_port_type_get_buffer_size(c, JACK_DEFAULT_MIDI_TYPE));
  w->inport_ = jack_port_register(c, kInPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  w->outport_ = jack_port_register(c, kOutPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!w->ring_ || !w->inport_ || !w->outport_) return nullptr;
  w->rate_ = jack_get_sample_rate(c);
  w->mine_[in] = jack_port_name(w->inport_);
  w->mine_[out] = jack_port_name(w->outport_);
  if (jack_activate(c) != 0) return nullptr;
  // The ports there were before the callbacks began.
  for (const std::string& n : portnames(c, nullptr, 0))
    if (jack_port_t* p = jack_port_by_name(c, n.c_str())) {
      std::lock_guard<std::mutex> lock(w->mu_);
      w->ports_.emplace(p, Port{n, static_cast<unsigned long>(jack_port_flags(p)), w->order_++});
    }
  std::lock_guard<std::mutex> lock(registrymu);
  current = w.get();
  if (registered) w->attach(registered);
  return w;
}

void JackWatch::attach(JackAudio* audio) {
  std::lock_guard<std::mutex> lock(audiomu_);
  bool fresh = !left_.load();
  if (fresh) {
    left_ = jack_port_register(client_, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    right_ = jack_port_register(client_, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  }
  audio_ = left_.load() && right_.load() ? audio : nullptr;
  if (!audio_ || !fresh) return;
  // To the system's playback, as FluidSynth's own driver connects its ports.
  if (const char** play = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                         JackPortIsPhysical | JackPortIsInput)) {
    if (play[0]) jack_connect(client_, jack_port_name(left_.load()), play[0]);
    if (play[0] && play[1]) jack_connect(client_, jack_port_name(right_.load()), play[1]);
    jack_free(play);
  }
}

bool JackWatch::setaudio(JackAudio* audio) {
  std::lock_guard<std::mutex> lock(registrymu);
  registered = audio;
  if (!current) return false;
  if (audio) {
    current->attach(audio);
  } else {
    std::lock_guard<std::mutex> alock(current->audiomu_);
    current->audio_ = nullptr;
  }
  return true;
}

uint32_t JackWatch::clientrate() {
  std::lock_guard<std::mutex> lock(registrymu);
  return current ? jack_get_sample_rate(current->client_) : 0;
}

void JackWatch::retire() {
  std::lock_guard<std::mutex> lock(registrymu);
  if (current == this) current = nullptr;
  std::lock_guard<std::mutex> alock(audiomu_);
  audio_ = nullptr;
}

void JackWatch::writeaudio(uint32_t frames) {
  jack_port_t* lp = left_.load(std::memory_order_acquire);
  jack_port_t* rp = right_.load(std::memory_order_acquire);
  if (!lp || !rp) return;
  // What came in this cycle reaches the synthesiser through the program's thread: waited for a
  // quarter of the cycle at most, in short sleeps, so that it sounds now rather than a cycle
  // later; a program that is late is not waited for longer.
  const uint32_t heard = heard_.load(std::memory_order_acquire);
  if (handled_.load(std::memory_order_acquire) != heard) {
    const int64_t until = nowus() + int64_t(frames) * 1000000 / (4 * int64_t(rate_));
    while (handled_.load(std::memory_order_acquire) != heard && nowus() < until) {
      timespec pause{0, 20000};
      nanosleep(&pause, nullptr);
    }
  }
  auto* l = static_cast<float*>(jack_port_get_buffer(lp, frames));
  auto* r = static_cast<float*>(jack_port_get_buffer(rp, frames));
  std::memset(l, 0, frames * sizeof(float));
  std::memset(r, 0, frames * sizeof(float));
  std::unique_lock<std::mutex> lock(audiomu_, std::try_to_lock);
  if (lock && audio_) audio_->render(frames, l, r);
}

JackWatch::~JackWatch() {
  retire();
  if (client_) jack_client_close(client_);
  if (ring_) jack_ringbuffer_free(ring_);
}

bool JackWatch::openside(Side side, const std::string& part, std::string& why, bool& missing,
                         std::string& joined) {
  missing = false;
  joined.clear();
  if (side == in) listening_.store(true, std::memory_order_release);
  if (part.empty()) return true;  // the port others connect to
  joined = pickport(ports(side), part);
  if (joined.empty()) {
    why = "no port named like \"" + part + "\"";
    missing = true;
    return false;
  }
  int r = side == out ? jack_connect(client_, mine_[out].c_str(), joined.c_str())
                      : jack_connect(client_, joined.c_str(), mine_[in].c_str());
  if (r != 0 && r != EEXIST) {
    why = "cannot connect to " + joined;
    joined.clear();
    return false;
  }
  return true;
}

void JackWatch::send(const uint8_t* p, size_t n) {
  if (n == 0 || n > 0xFFFF || jack_ringbuffer_write_space(ring_) < n + 2) return;
  const uint8_t len[2] = {uint8_t(n >> 8), uint8_t(n & 0xFF)};
  jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(len), 2);
  jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(p), n);
}

// A connection counts from a cycle after it is made: what the output sends before reaches no
// one. Waits, a while at most, until the output just connected to a port it was asked for is
// connected.
void JackWatch::opened(Side side, const std::string& joined) {
  if (side != out || joined.empty()) return;
  jack_port_t* port = outport_;
  for (int ms = 0; ms < kConnectMs && jack_port_connected(port) < 1; ms++) {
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
    // Gone out in a cycle already run: the port goes, and its connection with it. The process
    // callback only tries the lock, so it never touches the port while it goes.
    std::lock_guard<std::mutex> lock(jobmu_);
    jack_port_unregister(client_, setupport_);
    setupport_ = nullptr;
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
    std::lock_guard<std::mutex> lock(jobmu_);
    setupport_ = jack_port_register(client_, kSetupPort, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!setupport_) continue;
    int r = jack_connect(client_, jack_port_name(setupport_), dest_.c_str());
    if (r != 0 && r != EEXIST) {
      jack_port_unregister(client_, setupport_);
      setupport_ = nullptr;
      continue;
    }
    job_ = std::move(job);
    jobat_ = 0;
    seen_ = false;
    jobon_ = true;
  }
}

void JackWatch::writesetup(uint32_t frames) {
  std::unique_lock<std::mutex> lock(jobmu_, std::try_to_lock);
  if (!lock || !setupport_) return;
  void* buf = jack_port_get_buffer(setupport_, frames);
  jack_midi_clear_buffer(buf);
  if (!jobon_ || jobdone_.load(std::memory_order_relaxed)) return;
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
      if ((port.flags & want) && !jack_port_is_mine(client_, p))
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

void JackWatch::readin(uint32_t frames) {
  void* buf = jack_port_get_buffer(inport_, frames);
  if (!listening_.load(std::memory_order_acquire)) return;
  const uint32_t n = jack_midi_get_event_count(buf);
  if (n == 0) return;
  const int64_t at = nowus();
  for (uint32_t i = 0; i < n; i++) {
    jack_midi_event_t ev;
    if (jack_midi_event_get(&ev, buf, i) == 0 && ev.size > 0) {
      hand_.put(ev.buffer, ev.size, at);
      heard_.fetch_add(1, std::memory_order_release);
    }
  }
}

void JackWatch::writeout(uint32_t frames) {
  void* buf = jack_port_get_buffer(outport_, frames);
  jack_midi_clear_buffer(buf);
  for (;;) {
    uint8_t len[2];
    if (jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(len), 2) < 2) return;
    const size_t n = size_t(len[0]) << 8 | len[1];
    if (jack_ringbuffer_read_space(ring_) < n + 2) return;
    jack_midi_data_t* at = jack_midi_event_reserve(buf, 0, n);
    // What this cycle cannot carry waits for the next; what no cycle can is left out.
    if (!at && jack_midi_get_event_count(buf) > 0) return;
    jack_ringbuffer_read_advance(ring_, 2);
    if (at)
      jack_ringbuffer_read(ring_, reinterpret_cast<char*>(at), n);
    else
      jack_ringbuffer_read_advance(ring_, n);
  }
}

int JackWatch::process(uint32_t frames, void* self) {
  auto* w = static_cast<JackWatch*>(self);
  w->cycles_.fetch_add(1, std::memory_order_release);
  w->readin(frames);
  w->writeout(frames);
  w->writesetup(frames);
  w->writeaudio(frames);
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
  if (pa != w->outport_) return;
  std::string from = jack_port_name(pa);
  {
    std::lock_guard<std::mutex> lock(w->mu_);
    w->connected_.emplace_back(from, jack_port_name(pb));
  }
  w->news_.store(true, std::memory_order_release);
  poke(w->efd_);
}

}  // namespace platform
