#include "platform/links/seqlink.h"

#include <jack/jack.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <RtMidi.h>

#include <functional>
#include <utility>

namespace platform {
namespace {

constexpr const char* kName = "keyrelay";  // client and virtual port names
constexpr const char* kSeqDevice = "/dev/snd/seq";

void quietjack(const char*) {}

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
  in_->cancelCallback();
  // RtMidi's JACK output frees its buffers before it stops its client, so a cycle running
  // meanwhile reads freed memory. With its port closed first and the input client closed in
  // between, the cycles that still come find no port and leave the buffers alone.
  out_->closePort();
  in_.reset();
  out_.reset();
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
  in_->ignoreTypes(false, false, false);
  // Before the port opens: what arrives at once must reach the callback, not RtMidi's queue.
  in_->setCallback(&SeqLink::received, this);
  std::string failed;
  if (!openport(*in_, spec.in, [this] { return take(insink_); }, failed)) {
    why = "input: " + failed;
    return false;
  }
  if (!openport(*out_, spec.out, [this] { return take(outsink_); }, failed)) {
    why = "output: " + failed;
    return false;
  }
  watch_ = watch(*this);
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
  if (framer_.feed(b)) out_->sendMessage(framer_.message(), framer_.length());
  return true;
}

void SeqLink::gather() {
  uint64_t n;
  [[maybe_unused]] ssize_t r = ::read(efd_, &n, sizeof n);
  std::lock_guard<std::mutex> lock(mu_);
  auto& q = inqueue();
  q.insert(q.end(), arrived_.begin(), arrived_.end());
  arrived_.clear();
}

void SeqLink::received(double, std::vector<unsigned char>* msg, void* self) {
  auto* link = static_cast<SeqLink*>(self);
  {
    std::lock_guard<std::mutex> lock(link->mu_);
    link->arrived_.insert(link->arrived_.end(), msg->begin(), msg->end());
  }
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(link->efd_, &one, sizeof one);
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
