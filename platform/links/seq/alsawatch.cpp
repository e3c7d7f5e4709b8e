#include "platform/links/seq/alsawatch.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "platform/links/seq/alsaseq.h"
#include "platform/links/seq/handoff.h"

namespace platform {
namespace {

constexpr const char* kWatchName = "keyrelay-watch";
constexpr const char* kLinkPort = "keyrelay";  // what RtMidi's ports of the link are called
// Room for a set-up burst in the sequencer's pool, in events; the kernel's most.
constexpr size_t kPool = 2000;
// How long a set-up may wait for room in a destination that reads slowly.
constexpr int kRoomMs = 1000;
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

std::unique_ptr<AlsaWatch> AlsaWatch::open(int efd) {
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return nullptr;
  std::unique_ptr<AlsaWatch> w(new AlsaWatch(seq, efd));
  snd_seq_set_client_name(seq, kWatchName);
  snd_seq_set_client_pool_output(seq, kPool);
  // Only its own subscription reaches it, and no one may send it anything.
  w->port_ = snd_seq_create_simple_port(seq, "announcements",
                                        SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                        SND_SEQ_PORT_TYPE_APPLICATION);
  if (w->port_ < 0 || snd_midi_event_new(256, &w->enc_) < 0) return nullptr;
  if (snd_seq_connect_from(seq, w->port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) <
      0)
    return nullptr;
  pollfd p{};
  if (snd_seq_poll_descriptors(seq, &p, 1, POLLIN) != 1) return nullptr;
  w->fd_ = p.fd;
  w->rescan();
  w->news_ = {};
  w->paced_ = watch(*w);
  return w;
}

AlsaWatch::AlsaWatch(snd_seq_t* seq, int efd) : seq_(seq), efd_(efd), self_(snd_seq_client_id(seq)) {}

AlsaWatch::~AlsaWatch() {
  paced_.reset();
  if (enc_) snd_midi_event_free(enc_);
  snd_seq_close(seq_);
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
      if (mine_[out] < 0 || keyof(c.sender.client, c.sender.port) != mine_[out]) break;
      int dest = keyof(c.dest.client, c.dest.port);
      if (!expected_.erase(dest)) sendsetup(dest);
      break;
    }
    default:
      break;
  }
}

void AlsaWatch::readall() {
  snd_seq_event_t* ev;
  for (;;) {
    int r = snd_seq_event_input(seq_, &ev);
    if (r == -ENOSPC) {
      // Announcements were lost: what there is now is looked at whole.
      rescan();
      continue;
    }
    if (r < 0) break;
    if (ev) take(*ev);
  }
}

void AlsaWatch::onwake(short) {
  readall();
  if (news_.came || !news_.went.empty()) poke(efd_);
}

void AlsaWatch::beforesend() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0) onwake(p.revents);
}

SeqWatch::News AlsaWatch::heed() {
  readall();
  News n = std::move(news_);
  news_ = {};
  return n;
}

std::set<int> AlsaWatch::own() const {
  std::set<int> keys;
  alsaseq::eachport(seq_, [&](snd_seq_client_info_t* ci, snd_seq_port_info_t* pi) {
    int client = snd_seq_client_info_get_client(ci);
    if (client == self_ || snd_seq_client_info_get_pid(ci) != getpid()) return;
    if (std::string(snd_seq_port_info_get_name(pi)) == kLinkPort)
      keys.insert(keyof(client, snd_seq_port_info_get_port(pi)));
  });
  return keys;
}

void AlsaWatch::opening() { before_ = own(); }

void AlsaWatch::opened(Side side, const std::string& joined) {
  // The subscription RtMidi made on opening is announced already: taken now, while the
  // watch does not know the port yet, it sends nothing (there is no set-up yet).
  readall();
  for (int key : own())
    if (!before_.count(key)) mine_[side] = key;
  (void)joined;
}

std::vector<std::string> AlsaWatch::ports(Side side) const {
  unsigned want = side == out ? kWritable : kReadable;
  std::vector<std::string> names;
  for (const auto& [key, p] : ports_)
    if (!p.ours && (p.caps & want) == want && (p.type & kMidiTypes)) names.push_back(p.name);
  return names;
}

bool AlsaWatch::join(Side side, const std::string& peer) {
  int addr = addrof(peer);
  if (addr < 0 || mine_[side] < 0) return false;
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
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, 1);
  }
}

void AlsaWatch::sendsetup(int dest) {
  if (!setup_) return;
  for (size_t i = 0; i < setup_->count(); i++) {
    size_t n;
    const uint8_t* p = setup_->message(i, n);
    if (snd_midi_event_resize_buffer(enc_, n < 256 ? 256 : n) < 0) continue;
    snd_midi_event_reset_encode(enc_);
    while (n > 0) {
      snd_seq_event_t ev;
      snd_seq_ev_clear(&ev);
      long k = snd_midi_event_encode(enc_, p, long(n), &ev);
      if (k <= 0) break;
      p += k;
      n -= size_t(k);
      if (ev.type == SND_SEQ_EVENT_NONE) continue;
      snd_seq_ev_set_source(&ev, port_);
      snd_seq_ev_set_dest(&ev, dest >> 8, dest & 0xFF);
      snd_seq_ev_set_direct(&ev);
      if (!sendone(ev)) {
        if (!droppedonce_)
          std::fprintf(stderr, "keyrelay: a new connection does not take the set-up; part of it "
                               "is dropped\n");
        droppedonce_ = true;
        return;
      }
    }
  }
}

}  // namespace platform
