#include "platform/links/seqlink.h"

#include <jack/jack.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <RtMidi.h>

#include <atomic>
#include <functional>
#include <utility>

namespace platform {
namespace {

constexpr const char* kName = "keyrelay";  // client and virtual port names
// The link's own JACK client, a name apart, so that RtMidi's clients keep theirs ("keyrelay",
// "keyrelay-01") whichever opens first.
constexpr const char* kWatchName = "keyrelay-watch";
constexpr const char* kSeqDevice = "/dev/snd/seq";
// Received bytes that wait for the program's thread; beyond them, messages are dropped.
constexpr size_t kArrivedMax = 65536;
// What RtMidi's JACK output may hold: its buffer is 16 KB, four bytes of which go with each
// message. Half of it, for safety.
constexpr size_t kJackRoom = 8192;
// How often a JACK server that went away is looked for.
constexpr int64_t kRetryUs = 250000;
// How long a stopping server may take to say goodbye to its clients.
constexpr int64_t kFarewellUs = 500000;

void quietjack(const char*) {}

void signal(int efd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(efd, &one, sizeof one);
}

// The RtMidi objects and the watch of a server that has gone: never closed nor destroyed, only
// kept, until the process ends. libjack closes and frees the clients of a server that went by
// itself, at the next jack_client_open of the process (the link's own look for the server,
// or another link's), after which anything that still reached them would reach freed memory;
// closing them first would take a second (RtMidi's output waits for a cycle that never comes).
void abandon(std::shared_ptr<void> dead) {
  static auto* graveyard = new std::vector<std::shared_ptr<void>>;
  graveyard->push_back(std::move(dead));
}

// Opens an existing port whose name contains part, or a virtual port when part is empty.
// said() gives what RtMidi reported meanwhile.
template <class Port>
bool openport(Port& p, const std::string& part, const std::function<std::string()>& said,
              std::string& why) {
  if (part.empty()) {
    // A virtual port does not count as open to RtMidi; only a report tells failure.
    p.openVirtualPort(kName);
    why = said();
    return why.empty();
  }
  unsigned n = p.getPortCount();
  unsigned i = 0;
  while (i < n && p.getPortName(i).find(part) == std::string::npos) i++;
  if (i == n) {
    why = "no port named like \"" + part + "\"";
    return false;
  }
  p.openPort(i, kName);
  why = said();
  if (why.empty() && !p.isPortOpen()) why = "cannot open a port";
  return why.empty();
}

}  // namespace

// A JACK client without ports: counts the server's cycles and hears it go.
class JackWatch {
 public:
  static std::unique_ptr<JackWatch> open(int efd) {
    jack_set_error_function(quietjack);
    jack_set_info_function(quietjack);
    jack_status_t status;
    jack_client_t* c = jack_client_open(kWatchName, JackNoStartServer, &status);
    if (!c) return nullptr;
    std::unique_ptr<JackWatch> w(new JackWatch(c, efd));
    jack_set_process_callback(c, process, w.get());
    jack_on_shutdown(c, shutdown, w.get());
    if (jack_activate(c) != 0) return nullptr;
    return w;
  }
  ~JackWatch() {
    if (client_) jack_client_close(client_);
  }
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;

  uint32_t cycles() const { return cycles_.load(std::memory_order_acquire); }
  bool gone() const { return gone_.load(std::memory_order_acquire); }

 private:
  JackWatch(jack_client_t* c, int efd) : client_(c), efd_(efd) {}
  static int process(jack_nframes_t, void* self) {
    static_cast<JackWatch*>(self)->cycles_.fetch_add(1, std::memory_order_release);
    return 0;
  }
  static void shutdown(void* self) {
    auto* w = static_cast<JackWatch*>(self);
    w->gone_.store(true, std::memory_order_release);
    signal(w->efd_);
  }

  jack_client_t* client_;
  int efd_;
  std::atomic<uint32_t> cycles_{0};
  std::atomic<bool> gone_{false};
};

// RtMidi reports through this instead of the standard error stream or exceptions, on the
// thread that met the trouble; the first report of a side is kept.
struct SeqReports {
  static void keep(RtMidiError::Type type, const std::string& text, void* sink) {
    auto* s = static_cast<SeqLink::Sink*>(sink);
    std::lock_guard<std::mutex> lock(s->link->mu_);
    if (s->text.empty() && type != RtMidiError::DEBUG_WARNING) s->text = text;
  }
};

SeqLink::SeqLink(std::string name, std::unique_ptr<RtMidiIn> in, std::unique_ptr<RtMidiOut> out)
    : ByteLink(std::move(name)),
      efd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      in_(std::move(in)),
      out_(std::move(out)) {
  in_->setErrorCallback(&SeqReports::keep, &insink_);
  out_->setErrorCallback(&SeqReports::keep, &outsink_);
}

SeqLink::~SeqLink() {
  watch_.reset();
  // A server that went just now: let go of its clients without closing them.
  if (jackwatch_ && jackwatch_->gone()) lose();
  retry_.reset();
  if (in_) in_->cancelCallback();
  // RtMidi's JACK output frees its buffers before it stops its client, so a cycle running
  // meanwhile reads freed memory. With its port closed first and the input client closed in
  // between, the cycles that still come find no port and leave the buffers alone.
  if (out_) out_->closePort();
  in_.reset();
  out_.reset();
  jackwatch_.reset();
  if (efd_ >= 0) ::close(efd_);
}

std::string SeqLink::take(Sink& s) {
  std::lock_guard<std::mutex> lock(mu_);
  return std::exchange(s.text, std::string());
}

bool SeqLink::open(const LinkSpec& spec, std::string& why) {
  if (efd_ < 0) {
    why = "no eventfd";
    return false;
  }
  spec_ = spec;
  if (!start(why)) return false;
  watch_ = watch(*this);
  return true;
}

bool SeqLink::start(std::string& why) {
  if (spec_.jack) {
    if (!jackwatch_) jackwatch_ = JackWatch::open(efd_);
    if (!jackwatch_) {
      why = "no JACK server reachable";
      return false;
    }
    sentcycle_ = jackwatch_->cycles();
    sentnow_ = sentbefore_ = 0;
  }
  in_->ignoreTypes(false, false, false);
  // Before the port opens: what arrives at once must reach the callback, not RtMidi's queue.
  in_->setCallback(&SeqLink::received, this);
  std::string failed;
  if (!openport(*in_, spec_.in, [this] { return take(insink_); }, failed)) {
    why = "input: " + failed;
    return false;
  }
  if (!openport(*out_, spec_.out, [this] { return take(outsink_); }, failed)) {
    why = "output: " + failed;
    return false;
  }
  return true;
}

std::string SeqLink::reported() const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const Sink* s : {&insink_, &outsink_})
    if (!s->text.empty()) return std::string(s->side) + ": " + s->text;
  return "";
}

bool SeqLink::write(uint8_t b) {
  // Whole messages go out as soon as their last byte came: a sequencer event is a message.
  if (!framer_.feed(b) || !out_) return true;
  if (jackwatch_ && !jackroom(framer_.length())) {
    if (!droppedonce_) report("the JACK server is not taking the output; messages are dropped");
    droppedonce_ = true;
    return true;
  }
  out_->sendMessage(framer_.message(), framer_.length());
  return true;
}

bool SeqLink::jackroom(size_t n) {
  // A cycle empties RtMidi's buffer of all that was in it when the cycle began: what went in
  // before the cycle last seen began is out by now.
  uint32_t c = jackwatch_->cycles();
  if (c != sentcycle_) {
    sentbefore_ = c - sentcycle_ == 1 ? sentnow_ : 0;
    sentnow_ = 0;
    sentcycle_ = c;
  }
  size_t cost = n + sizeof(int);
  if (sentbefore_ + sentnow_ + cost > kJackRoom) return false;
  sentnow_ += cost;
  return true;
}

void SeqLink::onwake(short revents) {
  if (jackwatch_ && jackwatch_->gone()) lose();
  ByteLink::onwake(revents);
}

void SeqLink::lose() {
  if (!in_) return;
  if (!lostonce_) report("the JACK server went away; the ports open again when it is back");
  lostonce_ = true;
  in_->cancelCallback();
  abandon(std::shared_ptr<RtMidiIn>(std::move(in_)));
  abandon(std::shared_ptr<RtMidiOut>(std::move(out_)));
  abandon(std::shared_ptr<JackWatch>(std::move(jackwatch_)));
  // The first look for the server, which lets libjack close the old clients, waits: a server
  // that is stopping still writes to its clients, and one whose client hung up on it dies of
  // the broken pipe without taking its name out of JACK's registry.
  lasttry_ = nowus() + kFarewellUs - kRetryUs;
  retry_ = addidlehook([this] { retry(); });
}

void SeqLink::retry() {
  int64_t now = nowus();
  if (now - lasttry_ < kRetryUs) return;
  lasttry_ = now;
  // The watch first: RtMidi would complain on stderr about a server that is not there.
  jackwatch_ = JackWatch::open(efd_);
  if (!jackwatch_) return;
  try {
    in_ = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, kName);
    out_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, kName);
  } catch (const std::exception&) {
    in_.reset();
    out_.reset();
    jackwatch_.reset();
    return;
  }
  in_->setErrorCallback(&SeqReports::keep, &insink_);
  out_->setErrorCallback(&SeqReports::keep, &outsink_);
  std::string why;
  if (!start(why)) {
    // The server is back without the ports named, or not back: the next round tries again.
    if (out_) out_->closePort();
    in_.reset();
    out_.reset();
    jackwatch_.reset();
    return;
  }
  retry_.reset();
}

void SeqLink::gather() {
  uint64_t n;
  [[maybe_unused]] ssize_t r = ::read(efd_, &n, sizeof n);
  bool overflow;
  {
    std::lock_guard<std::mutex> lock(mu_);
    size_t k = std::min(arrived_.size(), inroom());
    inappend(arrived_.data(), k);
    arrived_.erase(arrived_.begin(), arrived_.begin() + long(k));
    overflow = std::exchange(overflow_, false);
  }
  if (overflow && !overflowonce_) report("input comes faster than it is read; messages are dropped");
  overflowonce_ = overflowonce_ || overflow;
}

void SeqLink::received(double, std::vector<unsigned char>* msg, void* self) {
  auto* link = static_cast<SeqLink*>(self);
  {
    std::lock_guard<std::mutex> lock(link->mu_);
    if (link->arrived_.size() + msg->size() <= kArrivedMax)
      link->arrived_.insert(link->arrived_.end(), msg->begin(), msg->end());
    else
      link->overflow_ = true;
  }
  signal(link->efd_);
}

bool seqreachable() { return access(kSeqDevice, R_OK | W_OK) == 0; }

std::unique_ptr<MidiLink> openseqlink(const LinkSpec& spec, std::string& why) {
  if (!spec.jack && !seqreachable()) {
    // The ALSA library would print its own complaint; say it once, in our words.
    why = std::string("no ALSA sequencer reachable (") + kSeqDevice + " cannot be opened)";
    return nullptr;
  }
  if (spec.jack) {
    // RtMidi would report a missing server on the standard error stream, twice; ask first.
    jack_set_error_function(quietjack);
    jack_set_info_function(quietjack);
    jack_status_t status;
    jack_client_t* probe = jack_client_open(kName, JackNoStartServer, &status);
    if (!probe) {
      why = "no JACK server reachable";
      return nullptr;
    }
    jack_client_close(probe);
  }
  RtMidi::Api api = spec.jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
  try {
    auto link = std::make_unique<SeqLink>(spec.text, std::make_unique<RtMidiIn>(api, kName),
                                          std::make_unique<RtMidiOut>(api, kName));
    if (!link->open(spec, why)) return nullptr;
    return link;
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
}

}  // namespace platform
