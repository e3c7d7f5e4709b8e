#include "platform/links/seq/seqlink.h"

#include <unistd.h>

#include <exception>
#include <utility>

#include "midi/midiwire.h"
#include "platform/links/linkkinds.h"
#include "platform/links/openlink.h"
#include "platform/links/portlist.h"
#include "platform/links/seq/alsawatch.h"
#include "platform/links/seq/jacklink.h"

namespace platform {
namespace {

constexpr const char* kSeqDevice = "/dev/snd/seq";
constexpr const char* kSides[] = {"input", "output"};

// "jack", "alsa", "in=NAME", "out=NAME", separated by commas.
bool parseseq(const std::string& opts, LinkSpec& s, std::string& why) {
  size_t pos = 0;
  while (pos < opts.size()) {
    size_t end = opts.find(',', pos);
    if (end == std::string::npos) end = opts.size();
    std::string item = opts.substr(pos, end - pos);
    if (item == "jack") {
      s.jack = true;
    } else if (item == "alsa") {
      s.jack = false;
    } else if (item.rfind("in=", 0) == 0) {
      s.inport = item.substr(3);
    } else if (item.rfind("out=", 0) == 0) {
      s.outport = item.substr(4);
    } else {
      why = "unknown option in \"" + opts + "\"";
      return false;
    }
    pos = end + 1;
  }
  return true;
}

}  // namespace

const LinkKind seqkind = {
    "seq", "seq[:jack][,in=NAME][,out=NAME]",
    "the ALSA sequencer, or JACK with jack: ports named keyrelay for others to connect, or the "
    "keyboard (in=) and the synth (out=) whose names contain NAME, waited for until they come",
    parseseq, openseqlink, listseq};

SeqLink::SeqLink(std::string name, std::unique_ptr<LinkPorts> ports)
    : InLink(std::move(name)), ports_(std::move(ports)) {}

SeqLink::~SeqLink() = default;

bool SeqLink::open(const LinkSpec& spec, std::string& why) {
  if (hand_.fd() < 0) {
    why = "no eventfd";
    return false;
  }
  spec_ = spec;
  if (!start(why)) return false;
  paced_ = watch(*this);
  return true;
}

bool SeqLink::start(std::string& why) {
  if (!watch_ && !spec_.jack) {
    // On the ALSA sequencer the link's ports are its one client's, which the watch is.
    std::unique_ptr<AlsaWatch> w = AlsaWatch::open(hand_, why);
    if (!w) return false;
    if (!ports_) ports_ = std::make_unique<ClientPorts<AlsaWatch>>(*w);
    watch_ = std::move(w);
  }
  if (watch_) watch_->setup(&setup_);
  return openside(SeqWatch::in, why) && openside(SeqWatch::out, why);
}

bool SeqLink::openside(SeqWatch::Side side, std::string& why) {
  const char* name = kSides[side];
  const std::string& part = side == SeqWatch::in ? spec_.inport : spec_.outport;
  Follower& f = follow_[side];
  bool waited = f.waiting();
  f = Follower(part);
  std::string failed, joined;
  bool missing = false;
  auto open = [&](const std::string& p) {
    return ports_->open(side, p, failed, missing, joined);
  };
  bool ok = open(part);
  if (!ok && missing && watch_) {
    ok = open("");
    if (ok && !waited)
      report(std::string(name) + ": waiting for a port named like \"" + part + "\"");
  } else if (ok) {
    f.joined(joined);
    // Where MIDI comes from and goes to, said once at the start as every later join is: the
    // journal of a MIDI box shows it.
    if (!joined.empty()) report(std::string(name) + ": joined " + joined);
  }
  if (!ok) {
    why = std::string(name) + ": " + failed;
    return false;
  }
  if (watch_) watch_->opened(side, joined);
  return true;
}

std::string SeqLink::peers() const {
  auto side = [&](SeqWatch::Side sd) -> std::string {
    const Follower& f = follow_[sd];
    if (!f.following()) return sd == SeqWatch::in ? "keyrelay:in" : "keyrelay:out";
    if (f.waiting()) return "waiting for \"" + f.part() + "\"";
    // The client's name is what a musician knows the device by ("FLUID Synth").
    return f.peer().substr(0, f.peer().find(':'));
  };
  std::string text = spec_.jack ? "JACK" : "ALSA";
  if (!connected()) return text + ": the server is gone";
  return text + ": in <- " + side(SeqWatch::in) + ", out -> " + side(SeqWatch::out);
}

void SeqLink::onwake(short revents) { InLink::onwake(revents); }

void SeqLink::heed() {
  if (!watch_ || !ports_) return;
  SeqWatch::News news = watch_->heed();
  bool refused = false;
  for (auto side : {SeqWatch::in, SeqWatch::out}) {
    Follower& f = follow_[side];
    std::string was = f.peer();
    bool lost = f.lost(news.went);
    if (lost) {
      report(std::string(kSides[side]) + ": " + was + " went away; waiting for a port named like \"" +
             f.part() + "\"");
      // What the keyboard left sounding ends now, as if it had let go of it: the program
      // echoes these on every connection, as any message from it.
      if (side == SeqWatch::in) {
        InQueue& q = inqueue();
        held_.release([&](const uint8_t* p, size_t n) {
          if (q.room(n)) q.push(p, n, nowus());
        });
        queued();
      }
    }
    if (!f.waiting() || !(lost || news.came || rejoining_)) continue;
    std::string c = f.candidate(watch_->ports(side));
    if (c.empty()) continue;
    if (!watch_->join(side, c)) {
      // A port announced before its client is active cannot be joined yet: tried again soon,
      // as no further announcement may come for it.
      refused = true;
      continue;
    }
    f.joined(c);
    report(std::string(kSides[side]) + ": joined " + c);
  }
  if (!refused) {
    rejoin_.reset();
    rejoining_ = false;
  } else if (!rejoining_) {
    rejoining_ = true;
    lastrejoin_ = nowus();
    rejoin_ = addidlehook(
        [this] {
          if (nowus() - lastrejoin_ < kRejoinUs) return;
          lastrejoin_ = nowus();
          heed();
        },
        [this] { return lastrejoin_ + kRejoinUs; });
  }
}

bool SeqLink::send(const uint8_t* p, size_t n) {
  // A sequencer event is a whole message: a message cut short or a stray byte is none.
  if (!midiwire::whole(p, n)) return true;
  if (ports_) {
    if (watch_) watch_->beforesend();
    topeer(p, n);
  }
  return true;
}

void SeqLink::gather() {
  InQueue& q = inqueue();
  bool poked;
  bool overflow = hand_.drain(
      [&](const uint8_t* p, size_t n, int64_t at) {
        if (!q.room(n)) return false;
        q.push(p, n, at);
        held_.see(p, n);
        drained_++;
        return true;
      },
      poked);
  if (overflow && !overflowonce_)
    report("input comes faster than it is read; messages are dropped");
  overflowonce_ = overflowonce_ || overflow;
  // The drain cleared the eventfd the watch shares, so what the watch heard is heeded here,
  // whoever drained it (the pacer's wake or the card's look), and only when it was signalled.
  if (poked) heed();
}

bool seqreachable() { return access(kSeqDevice, R_OK | W_OK) == 0; }

std::unique_ptr<MidiLink> openseqlink(const LinkSpec& spec, std::string& why) {
  if (!spec.jack && !seqreachable()) {
    // The ALSA library would print its own complaint; say it once, in our words.
    why = std::string("no ALSA sequencer reachable (") + kSeqDevice + " cannot be opened)";
    return nullptr;
  }
  // libjack would report a missing server on the standard error stream; ask first.
  if (spec.jack && !jackreachable()) {
    why = "no JACK server reachable";
    return nullptr;
  }
  // The ports are those of keyrelay's one client on the server, which the link opens
  // (alsawatch.h, jackwatch.h).
  std::unique_ptr<SeqLink> link;
  if (spec.jack)
    link = std::make_unique<JackLink>(spec.text, std::unique_ptr<LinkPorts>());
  else
    link = std::make_unique<SeqLink>(spec.text, std::unique_ptr<LinkPorts>());
  try {
    if (!link->open(spec, why)) return nullptr;
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
  return link;
}

}  // namespace platform
