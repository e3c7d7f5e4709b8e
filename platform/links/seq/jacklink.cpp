#include "platform/links/seq/jacklink.h"

#include <poll.h>

#include <utility>
#include <vector>

namespace platform {
namespace {

// How long closing the link waits for the server to take what is still held.
constexpr int kDrainMs = 250;
// How often a JACK server that went away is looked for.
constexpr int64_t kRetryUs = 250000;
// How long a stopping server may take to say goodbye to its clients.
constexpr int64_t kFarewellUs = 500000;
// A server that runs no cycle for this long at the end is not waited for: closing a port asks
// it, and one that is stopped (SIGSTOP) or starved never answers. A second, twice jackd's
// default client timeout.
constexpr int kStalledMs = 1000;

// The ports and the client of a server that has gone: never closed nor destroyed, only kept,
// until the process ends. libjack closes and frees the clients of a server that went by itself,
// at the next jack_client_open of the process (the link's own look for the server, or another
// link's), after which anything that still reached them would reach freed memory; closing them
// first would wait on a server that is not there.
void abandon(std::shared_ptr<void> dead) {
  static auto* graveyard = new std::vector<std::shared_ptr<void>>;
  graveyard->push_back(std::move(dead));
}

}  // namespace

JackLink::~JackLink() {
  paced_.reset();
  drain();
  // A server that went just now: let go of its clients without closing them. One that does
  // not answer likewise, or the run would not end; the notes still held do not go out.
  if (jack() && jack()->gone()) {
    lose();
  } else if (ports_ && jack() && stalled()) {
    report("the JACK server does not answer; the run ends without waiting for it");
    letgo();
  }
  retry_.reset();
  ports_.reset();
  watch_.reset();
}

bool JackLink::start(std::string& why) {
  if (!watch_) watch_ = JackWatch::open(hand_);
  if (!watch_) {
    why = "no JACK server reachable";
    return false;
  }
  // The ports are the watch's client's, unless a test brought others.
  if (!ports_) ports_ = std::make_unique<ClientPorts<JackWatch>>(*jack());
  budget_.restart(jack()->cycles());
  return SeqLink::start(why);
}

bool JackLink::look() {
  const bool more = SeqLink::look();
  if (!more && inqueue().empty() && jack()) jack()->handled(drained_);
  return more;
}

void JackLink::topeer(const uint8_t* p, size_t n) {
  // In order, as fast as the cycles take them.
  switch (budget_.hold(p, n, jack()->buffer())) {
    case CycleBudget::Hold::toolong:
      if (!longonce_) report("a message too long for the JACK server's buffer size is dropped");
      longonce_ = true;
      return;
    case CycleBudget::Hold::full:
      dropped();
      break;
    case CycleBudget::Hold::held:
      break;
  }
  sendheld();
}

void JackLink::dropped() {
  if (!droppedonce_) report("the JACK server is not taking the output; messages are dropped");
  droppedonce_ = true;
}

void JackLink::sendheld() {
  // A new connection's set-up goes before the echoes.
  if (jack()->busy()) {
    jack()->wantcycle();
    return;
  }
  if (!budget_.release(jack()->cycles(), jack()->buffer(),
                       [this](const uint8_t* p, size_t n) { ports_->send(p, n); }))
    dropped();
  if (!budget_.empty()) jack()->wantcycle();
}

void JackLink::drain() {
  for (int waited = 0; waited < kDrainMs && !budget_.empty() && ports_ && jack() && !jack()->gone();
       waited++) {
    pollfd p{hand_.fd(), POLLIN, 0};
    if (::poll(&p, 1, 1) > 0) hand_.clear();
    sendheld();
  }
}

void JackLink::onwake(short revents) {
  if (jack() && jack()->gone()) lose();
  if (jack() && ports_) sendheld();
  SeqLink::onwake(revents);
}

void JackLink::lose() {
  if (!ports_) return;
  if (!lostonce_) report("the JACK server went away; the ports open again when it is back");
  lostonce_ = true;
  letgo();
  // The first look for the server, which lets libjack close the old clients, waits: a server
  // that is stopping still writes to its clients, and one whose client hung up on it dies of
  // the broken pipe without taking its name out of JACK's registry.
  lasttry_ = nowus() + kFarewellUs - kRetryUs;
  retry_ = addidlehook([this] { retry(); }, [this] { return lasttry_ + kRetryUs; });
}

void JackLink::letgo() {
  ports_->stopinput();
  if (jack()) jack()->retire();
  budget_.clear();  // for a server that is no more
  abandon(std::shared_ptr<LinkPorts>(std::move(ports_)));
  abandon(std::shared_ptr<SeqWatch>(std::move(watch_)));
}

bool JackLink::stalled() {
  const uint32_t from = jack()->cycles();
  for (int waited = 0; waited < kStalledMs; waited++) {
    if (jack()->cycles() != from || jack()->gone()) return false;
    pollfd p{hand_.fd(), POLLIN, 0};
    if (::poll(&p, 1, 1) > 0) hand_.clear();
  }
  return jack()->cycles() == from;
}

void JackLink::retry() {
  int64_t now = nowus();
  if (now - lasttry_ < kRetryUs) return;
  lasttry_ = now;
  watch_ = JackWatch::open(hand_);
  if (!watch_) return;
  std::string why;
  if (!start(why)) {
    // The server is back without the ports named, or not back: the next round tries again.
    ports_.reset();
    watch_.reset();
    return;
  }
  retry_.reset();
}

}  // namespace platform
