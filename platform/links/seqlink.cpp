#include "platform/links/seqlink.h"

#include <jack/jack.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <RtMidi.h>

#include <atomic>
#include <functional>
#include <set>
#include <utility>

namespace platform {
namespace {

constexpr const char* kName = "keyrelay";  // the ports' names
// The clients' names: the two sides are clients of their own (RtMidi's way), each with a
// name a patchbay or aconnect can tell apart.
constexpr const char* kInName = "keyrelay-in";
constexpr const char* kOutName = "keyrelay-out";
// The link's own JACK client, a name apart from RtMidi's two.
constexpr const char* kWatchName = "keyrelay-watch";
constexpr const char* kSeqDevice = "/dev/snd/seq";
// Received bytes that wait for the program's thread; beyond them, messages are dropped.
constexpr size_t kArrivedMax = 65536;
// What RtMidi's JACK output may hold: its buffer is 16 KB, four bytes of which go with each
// message. Half of it, for safety.
constexpr size_t kJackRoom = 8192;
// A cycle moves no more than one MIDI port buffer of the server's (four bytes a frame: 256
// bytes at 64 frames), and RtMidi drops what does not fit. What a message costs there: an
// event header, and its bytes when they do not fit into the header; a little more, for safety.
constexpr size_t kJackEventCost = 16;
constexpr size_t kJackBufferHeader = 64;
// Output the server has not taken yet waits in the link up to this; beyond it, messages are
// dropped.
constexpr size_t kHeldMax = 65536;
// How long closing the link waits for the server to take what is still held.
constexpr int kDrainMs = 250;
// How long opening waits for the connections it made to take effect.
constexpr int kConnectMs = 1000;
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
    jack_set_buffer_size_callback(c, buffersize, w.get());
    jack_on_shutdown(c, shutdown, w.get());
    w->buffer_.store(jack_port_type_get_buffer_size(c, JACK_DEFAULT_MIDI_TYPE));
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
  // Bytes a cycle carries on a MIDI port.
  size_t buffer() const { return buffer_.load(std::memory_order_relaxed); }
  // The next cycle wakes the program's thread.
  void wantcycle() { want_.store(true, std::memory_order_release); }

  // The MIDI outputs named like RtMidi's ("CLIENT:keyrelay").
  std::set<std::string> outputs() const {
    std::set<std::string> names;
    if (const char** ports = jack_get_ports(client_, ":keyrelay$", JACK_DEFAULT_MIDI_TYPE,
                                            JackPortIsOutput)) {
      for (const char** p = ports; *p; p++) names.insert(*p);
      jack_free(ports);
    }
    return names;
  }
  // A connection counts from a cycle after it is made: what RtMidi's output sends before
  // reaches no one. Waits, a while at most, until the output that is new since before
  // (RtMidi's, just opened and connected to a port it was asked for) is connected.
  void settle(const std::set<std::string>& before) {
    std::set<std::string> now = outputs();
    std::vector<std::string> fresh;
    for (const auto& n : now)
      if (!before.count(n)) fresh.push_back(n);
    jack_port_t* out = fresh.size() == 1 ? jack_port_by_name(client_, fresh[0].c_str()) : nullptr;
    for (int ms = 0; out && ms < kConnectMs && jack_port_connected(out) < 1; ms++) {
      timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }

 private:
  JackWatch(jack_client_t* c, int efd) : client_(c), efd_(efd) {}
  static int process(jack_nframes_t, void* self) {
    auto* w = static_cast<JackWatch*>(self);
    w->cycles_.fetch_add(1, std::memory_order_release);
    if (w->want_.exchange(false, std::memory_order_acq_rel)) signal(w->efd_);
    return 0;
  }
  static int buffersize(jack_nframes_t frames, void* self) {
    static_cast<JackWatch*>(self)->buffer_.store(frames * sizeof(float), std::memory_order_relaxed);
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
  std::atomic<bool> gone_{false}, want_{false};
  std::atomic<size_t> buffer_{0};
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
  drain();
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
  std::set<std::string> before;
  if (jackwatch_ && !spec_.out.empty()) before = jackwatch_->outputs();
  if (!openport(*out_, spec_.out, [this] { return take(outsink_); }, failed)) {
    why = "output: " + failed;
    return false;
  }
  if (jackwatch_ && !spec_.out.empty()) jackwatch_->settle(before);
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
  if (!jackwatch_) {
    out_->sendMessage(framer_.message(), framer_.length());
    return true;
  }
  // Through JACK, in order, as fast as the cycles take them.
  if (kJackEventCost + framer_.length() > jackroom()) {
    if (!longonce_) report("a message too long for the JACK server's buffer size is dropped");
    longonce_ = true;
    return true;
  }
  if (heldbytes_ + framer_.length() > kHeldMax) {
    if (!droppedonce_) report("the JACK server is not taking the output; messages are dropped");
    droppedonce_ = true;
    return true;
  }
  held_.emplace_back(framer_.message(), framer_.message() + framer_.length());
  heldbytes_ += framer_.length();
  sendheld();
  return true;
}

void SeqLink::sendheld() {
  while (!held_.empty() && jackroom(held_.front().size())) {
    out_->sendMessage(held_.front().data(), held_.front().size());
    heldbytes_ -= held_.front().size();
    held_.pop_front();
  }
  if (!held_.empty()) jackwatch_->wantcycle();
}

void SeqLink::drain() {
  for (int waited = 0;
       waited < kDrainMs && !held_.empty() && out_ && jackwatch_ && !jackwatch_->gone();
       waited++) {
    pollfd p{efd_, POLLIN, 0};
    if (::poll(&p, 1, 1) > 0) {
      uint64_t n;
      [[maybe_unused]] ssize_t r = ::read(efd_, &n, sizeof n);
    }
    sendheld();
  }
}

size_t SeqLink::jackroom() const {
  size_t buffer = jackwatch_->buffer();
  return buffer > kJackBufferHeader ? std::min(kJackRoom, buffer - kJackBufferHeader) : 0;
}

bool SeqLink::jackroom(size_t n) {
  size_t room = jackroom(), cost = kJackEventCost + n;
  // RtMidi's output sends all it holds in one cycle and drops what does not fit. What went in
  // before the cycle last seen began is out by now; what went in since may still wait for
  // the next one.
  uint32_t c = jackwatch_->cycles();
  if (c != sentcycle_) {
    sentbefore_ = c - sentcycle_ == 1 ? sentnow_ : 0;
    sentnow_ = 0;
    sentcycle_ = c;
  }
  if (sentbefore_ + sentnow_ + cost > room) return false;
  sentnow_ += cost;
  return true;
}

void SeqLink::onwake(short revents) {
  if (jackwatch_ && jackwatch_->gone()) lose();
  if (jackwatch_ && out_) sendheld();
  ByteLink::onwake(revents);
}

void SeqLink::lose() {
  if (!in_) return;
  if (!lostonce_) report("the JACK server went away; the ports open again when it is back");
  lostonce_ = true;
  in_->cancelCallback();
  held_.clear();  // for a server that is no more
  heldbytes_ = 0;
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
    in_ = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, kInName);
    out_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, kOutName);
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
    auto in = std::make_unique<RtMidiIn>(api, kInName);
    auto out = std::make_unique<RtMidiOut>(api, kOutName);
    auto link = std::make_unique<SeqLink>(spec.text, std::move(in), std::move(out));
    if (!link->open(spec, why)) return nullptr;
    return link;
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
}

}  // namespace platform
