#include "platform/links/seq/alsawatch.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>

#include "midi/midiwire.h"
#include "platform/links/seq/alsaseq.h"
#include "platform/links/seq/follow.h"
#include "platform/links/seq/handoff.h"
#include "platform/machine/pacer.h"
#include "platform/machine/realtime.h"

namespace platform {
namespace {

constexpr const char* kClientName = "keyrelay";
// Room for a set-up burst in the sequencer's pool, in events; the kernel's most.
constexpr size_t kPool = 2000;
// What the input reads at once: an exclusive that a program sends as one event is read whole.
constexpr size_t kInputBuffer = 1 << 20;
// How long a message may wait for room in a destination that reads slowly.
constexpr int kRoomMs = 1000;
// The piece of an exclusive one event carries out, as a MIDI cable's driver sends them.
constexpr size_t kChunk = 256;
using alsaseq::kMidiTypes, alsaseq::kReadable, alsaseq::kWritable;

int keyof(int client, int port) { return client << 8 | port; }

// The address at the end of a port's name ("aseqdump:aseqdump 128:0"), -1 for none.
int addrof(const std::string& name) {
  int c, p;
  size_t sp = name.rfind(' ');
  if (sp == std::string::npos || std::sscanf(name.c_str() + sp + 1, "%d:%d", &c, &p) != 2)
    return -1;
  return keyof(c, p);
}

}  // namespace

std::unique_ptr<AlsaWatch> AlsaWatch::open(Handoff& hand, std::string& why) {
  snd_seq_t* seq = nullptr;
  // alsa-lib would say on stderr why the device did not open; the link says it in its words.
  alsaseq::hushalsa();
  int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
  if (err < 0) {
    why = std::string("cannot open the ALSA sequencer: ") + snd_strerror(err);
    return nullptr;
  }
  std::unique_ptr<AlsaWatch> w(new AlsaWatch(seq, hand));
  snd_seq_set_client_name(seq, kClientName);
  snd_seq_set_client_pool_output(seq, kPool);
  snd_seq_set_client_pool_input(seq, kPool);
  snd_seq_set_input_buffer_size(seq, kInputBuffer);
  const unsigned type = SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION;
  w->mine_[in] = snd_seq_create_simple_port(seq, "in", kWritable, type);
  w->mine_[out] = snd_seq_create_simple_port(seq, "out", kReadable, type);
  // Only its own subscription reaches it: no one may connect to it, and lists leave it out.
  w->announce_ = snd_seq_create_simple_port(seq, "announcements",
                                            SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                            SND_SEQ_PORT_TYPE_APPLICATION);
  if (w->mine_[in] < 0 || w->mine_[out] < 0 || w->announce_ < 0 ||
      snd_midi_event_new(kChunk, &w->enc_) < 0 ||
      snd_seq_connect_from(seq, w->announce_, SND_SEQ_CLIENT_SYSTEM,
                           SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
    why = "cannot make the ALSA sequencer's ports";
    return nullptr;
  }
  w->mine_[in] = keyof(w->self_, w->mine_[in]);
  w->mine_[out] = keyof(w->self_, w->mine_[out]);
  w->rescan();
  w->news_ = {};
  w->stopfd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (w->stopfd_ < 0) {
    why = "no eventfd";
    return nullptr;
  }
  w->thread_ = std::thread([p = w.get()] { p->listen(); });
  return w;
}

AlsaWatch::AlsaWatch(snd_seq_t* seq, Handoff& hand)
    : seq_(seq), hand_(hand), self_(snd_seq_client_id(seq)) {}

AlsaWatch::~AlsaWatch() {
  if (thread_.joinable()) {
    poke(stopfd_);
    thread_.join();
  }
  if (stopfd_ >= 0) ::close(stopfd_);
  if (enc_) snd_midi_event_free(enc_);
  snd_seq_close(seq_);
}

void AlsaWatch::listen() {
  bool joined = false;
  std::vector<pollfd> fds(size_t(snd_seq_poll_descriptors_count(seq_, POLLIN)) + 1);
  fds[0] = {stopfd_, POLLIN, 0};
  snd_seq_poll_descriptors(seq_, fds.data() + 1, unsigned(fds.size() - 1), POLLIN);
  midiwire::StreamFramer framer;
  snd_midi_event_t* dec = nullptr;
  if (snd_midi_event_new(kChunk, &dec) < 0) return;
  snd_midi_event_no_status(dec, 1);
  uint8_t bytes[16];
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    for (;;) {
      snd_seq_event_t* ev = nullptr;
      int r = snd_seq_event_input(seq_, &ev);
      if (r == -ENOSPC) {
        // The kernel's queue for the client overflowed: what was lost may have been an
        // announcement.
        std::lock_guard<std::mutex> lock(mu_);
        lost_ = true;
        poke(hand_.fd());
        continue;
      }
      if (r < 0 || !ev) break;
      const int to = keyof(ev->dest.client, ev->dest.port);
      if (ev->dest.port == announce_ && ev->source.client == SND_SEQ_CLIENT_SYSTEM) {
        std::lock_guard<std::mutex> lock(mu_);
        heard_.push_back(*ev);
        poke(hand_.fd());
        continue;
      }
      if (to != mine_[in] || !listening_.load(std::memory_order_acquire)) continue;
      // On the echo's path: at the polling thread's priority, which it has by the first
      // message (the thread starts before the machine's start ends).
      if (!joined) realtimejoin();
      joined = true;
      const int64_t at = nowus();
      auto put = [&](const uint8_t* p, size_t n) { hand_.put(p, n, at); };
      if (ev->type == SND_SEQ_EVENT_SYSEX) {
        // An exclusive may come in pieces, one event each: whole once its F7 came.
        framer.feed(static_cast<const uint8_t*>(ev->data.ext.ptr), ev->data.ext.len, put);
        continue;
      }
      snd_midi_event_reset_decode(dec);
      long n = snd_midi_event_decode(dec, bytes, sizeof bytes, ev);
      if (n > 0) framer.feed(bytes, size_t(n), put);
    }
  }
  snd_midi_event_free(dec);
}

void AlsaWatch::addport(int client, int port) {
  snd_seq_client_info_t* ci;
  snd_seq_port_info_t* pi;
  snd_seq_client_info_alloca(&ci);
  snd_seq_port_info_alloca(&pi);
  if (client == self_ || snd_seq_get_any_client_info(seq_, client, ci) < 0 ||
      snd_seq_get_any_port_info(seq_, client, port, pi) < 0)
    return;
  Port p;
  p.name = std::string(snd_seq_client_info_get_name(ci)) + ":" + snd_seq_port_info_get_name(pi) +
           " " + std::to_string(client) + ":" + std::to_string(port);
  p.caps = snd_seq_port_info_get_capability(pi);
  p.type = snd_seq_port_info_get_type(pi);
  p.ours = snd_seq_client_info_get_pid(ci) == getpid();
  Port& had = ports_[keyof(client, port)];
  if (!had.name.empty() && had.name != p.name) news_.went.push_back(had.name);
  if (had.name != p.name) news_.came = true;
  had = p;
}

void AlsaWatch::dropport(int key) {
  auto at = ports_.find(key);
  if (at == ports_.end()) return;
  news_.went.push_back(at->second.name);
  ports_.erase(at);
}

void AlsaWatch::addclient(int client) {
  snd_seq_port_info_t* pi;
  snd_seq_port_info_alloca(&pi);
  snd_seq_port_info_set_client(pi, client);
  snd_seq_port_info_set_port(pi, -1);
  while (snd_seq_query_next_port(seq_, pi) >= 0) addport(client, snd_seq_port_info_get_port(pi));
}

void AlsaWatch::dropclient(int client) {
  for (auto at = ports_.lower_bound(keyof(client, 0)); at != ports_.end() && at->first >> 8 == client;)
    dropport((at++)->first);
}

void AlsaWatch::rescan() {
  std::map<int, Port> had = std::move(ports_);
  ports_.clear();
  snd_seq_client_info_t* ci;
  snd_seq_client_info_alloca(&ci);
  snd_seq_client_info_set_client(ci, -1);
  while (snd_seq_query_next_client(seq_, ci) >= 0) addclient(snd_seq_client_info_get_client(ci));
  for (const auto& [key, p] : had) {
    auto now = ports_.find(key);
    if (now == ports_.end() || now->second.name != p.name) news_.went.push_back(p.name);
  }
  news_.came = true;
}

void AlsaWatch::take(const snd_seq_event_t& ev) {
  switch (ev.type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
      addclient(ev.data.addr.client);
      break;
    case SND_SEQ_EVENT_CLIENT_EXIT:
      dropclient(ev.data.addr.client);
      break;
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_CHANGE:
      addport(ev.data.addr.client, ev.data.addr.port);
      break;
    case SND_SEQ_EVENT_PORT_EXIT:
      dropport(keyof(ev.data.addr.client, ev.data.addr.port));
      break;
    case SND_SEQ_EVENT_PORT_SUBSCRIBED: {
      // A connection of the link's output, whoever made it: the set-up first, unless the
      // watch made it and sent the set-up itself.
      const snd_seq_connect_t& c = ev.data.connect;
      if (keyof(c.sender.client, c.sender.port) != mine_[out]) break;
      int dest = keyof(c.dest.client, c.dest.port);
      if (!expected_.erase(dest)) sendsetup(dest);
      break;
    }
    default:
      break;
  }
}

void AlsaWatch::readall() {
  std::vector<snd_seq_event_t> heard;
  bool lost;
  {
    std::lock_guard<std::mutex> lock(mu_);
    heard.swap(heard_);
    lost = std::exchange(lost_, false);
  }
  // Announcements were lost: what there is now is looked at whole.
  if (lost) rescan();
  for (const snd_seq_event_t& ev : heard) take(ev);
}

void AlsaWatch::beforesend() { readall(); }

SeqWatch::News AlsaWatch::heed() {
  readall();
  News n = std::move(news_);
  news_ = {};
  return n;
}

std::vector<std::string> AlsaWatch::ports(Side side) const {
  unsigned want = side == out ? kWritable : kReadable;
  std::vector<std::string> names;
  for (const auto& [key, p] : ports_)
    if (!p.ours && (p.caps & want) == want && (p.type & kMidiTypes)) names.push_back(p.name);
  return names;
}

bool AlsaWatch::openside(Side side, const std::string& part, std::string& why, bool& missing,
                         std::string& joined) {
  missing = false;
  joined.clear();
  if (part.empty()) return true;
  readall();
  joined = pickport(ports(side), part);
  if (joined.empty()) {
    why = "no port named like \"" + part + "\"";
    missing = true;
    return false;
  }
  if (!join(side, joined)) {
    why = "cannot connect to " + joined;
    return false;
  }
  return true;
}

bool AlsaWatch::join(Side side, const std::string& peer) {
  int addr = addrof(peer);
  if (addr < 0) return false;
  snd_seq_addr_t a{uint8_t(addr >> 8), uint8_t(addr & 0xFF)};
  snd_seq_addr_t m{uint8_t(mine_[side] >> 8), uint8_t(mine_[side] & 0xFF)};
  snd_seq_port_subscribe_t* s;
  snd_seq_port_subscribe_alloca(&s);
  snd_seq_port_subscribe_set_sender(s, side == out ? &m : &a);
  snd_seq_port_subscribe_set_dest(s, side == out ? &a : &m);
  // The set-up goes before the connection, so no echo can come before it.
  if (side == out) sendsetup(addr);
  if (snd_seq_subscribe_port(seq_, s) < 0) return false;
  if (side == out) expected_.insert(addr);
  return true;
}

bool AlsaWatch::sendone(snd_seq_event_t& ev) {
  for (int waited = 0;; waited++) {
    int r = snd_seq_event_output_direct(seq_, &ev);
    if (r >= 0) return true;
    if (r != -EAGAIN || waited >= kRoomMs) return false;
    pollfd p[4];
    int n = snd_seq_poll_descriptors(seq_, p, 4, POLLOUT);
    ::poll(p, nfds_t(n), 1);
  }
}

bool AlsaWatch::sendto(const uint8_t* p, size_t n, int dest) {
  snd_midi_event_reset_encode(enc_);
  while (n > 0) {
    snd_seq_event_t ev;
    snd_seq_ev_clear(&ev);
    long k = snd_midi_event_encode(enc_, p, long(n), &ev);
    if (k <= 0) break;
    p += k;
    n -= size_t(k);
    if (ev.type == SND_SEQ_EVENT_NONE) continue;
    snd_seq_ev_set_source(&ev, mine_[out] & 0xFF);
    if (dest < 0)
      snd_seq_ev_set_subs(&ev);
    else
      snd_seq_ev_set_dest(&ev, dest >> 8, dest & 0xFF);
    snd_seq_ev_set_direct(&ev);
    if (!sendone(ev)) return false;
  }
  return true;
}

void AlsaWatch::sendsetup(int dest) {
  if (!setup_) return;
  for (size_t i = 0; i < setup_->count(); i++) {
    size_t n;
    const uint8_t* p = setup_->message(i, n);
    if (!sendto(p, n, dest)) {
      if (!droppedonce_)
        std::fprintf(stderr, "keyrelay: a new connection does not take the set-up; part of it "
                             "is dropped\n");
      droppedonce_ = true;
      return;
    }
  }
}

}  // namespace platform
