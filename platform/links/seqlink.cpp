#include "platform/links/seqlink.h"

// RtMidi delivers input on a thread of its own. The callback only appends to a locked queue
// and signals an eventfd; the pacer's poll() sees the eventfd and the bytes move over on the
// program's own thread, which is the only one that touches the rest of the machine.
#include <jack/jack.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <RtMidi.h>

#include <mutex>

#include "platform/links/bytelink.h"
#include "platform/links/midiframer.h"

namespace platform {
namespace {

constexpr const char* kName = "keyrelay";  // client and virtual port names
constexpr const char* kSeqDevice = "/dev/snd/seq";

// RtMidi reports through this instead of the standard error stream or exceptions.
void keeperror(RtMidiError::Type type, const std::string& text, void* data) {
  auto* why = static_cast<std::string*>(data);
  if (why->empty() && type != RtMidiError::DEBUG_WARNING) *why = text;
}

void quietjack(const char*) {}

class SeqLink : public ByteLink {
 public:
  SeqLink(std::string name, std::unique_ptr<RtMidiIn> in, std::unique_ptr<RtMidiOut> out,
          int efd)
      : ByteLink(std::move(name)), in_(std::move(in)), out_(std::move(out)), efd_(efd) {
    in_->setCallback(&SeqLink::received, this);
    watch_ = watch(*this);
  }
  ~SeqLink() override {
    watch_.reset();
    in_->cancelCallback();
    in_.reset();
    out_.reset();
    ::close(efd_);
  }
  int wakefd() const override { return inroom() ? efd_ : -1; }
  bool write(uint8_t b) override {
    // Whole messages go out as soon as their last byte came: a sequencer event is a message.
    if (framer_.feed(b)) out_->sendMessage(framer_.message(), framer_.length());
    return true;
  }

 protected:
  void gather() override {
    uint64_t n;
    [[maybe_unused]] ssize_t r = ::read(efd_, &n, sizeof n);
    std::lock_guard<std::mutex> lock(mu_);
    auto& q = inqueue();
    q.insert(q.end(), arrived_.begin(), arrived_.end());
    arrived_.clear();
  }

 private:
  static void received(double, std::vector<unsigned char>* msg, void* data) {
    auto* self = static_cast<SeqLink*>(data);
    {
      std::lock_guard<std::mutex> lock(self->mu_);
      self->arrived_.insert(self->arrived_.end(), msg->begin(), msg->end());
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t r = ::write(self->efd_, &one, sizeof one);
  }

  std::unique_ptr<RtMidiIn> in_;
  std::unique_ptr<RtMidiOut> out_;
  int efd_;
  std::mutex mu_;
  std::vector<uint8_t> arrived_;  // guarded by mu_
  MidiFramer framer_;
  PaceHandle watch_;
};

// Opens an existing port whose name contains part, or a virtual port when part is empty.
template <class Port>
bool openport(Port& p, const std::string& part, std::string& why) {
  if (part.empty()) {
    // A virtual port does not count as open to RtMidi; only a reported error tells failure.
    p.openVirtualPort(kName);
    return why.empty();
  } else {
    unsigned n = p.getPortCount();
    unsigned i = 0;
    while (i < n && p.getPortName(i).find(part) == std::string::npos) i++;
    if (i == n) {
      why = "no port named like \"" + part + "\"";
      return false;
    }
    p.openPort(i, kName);
  }
  if (!why.empty() || !p.isPortOpen()) {
    if (why.empty()) why = "cannot open a port";
    return false;
  }
  return true;
}

}  // namespace

bool seqreachable() { return access(kSeqDevice, R_OK | W_OK) == 0; }

std::unique_ptr<MidiLink> openseqlink(const LinkSpec& spec, std::string& why) {
  const LinkSpec& o = spec;
  if (!o.jack && !seqreachable()) {
    // The ALSA library would print its own complaint; say it once, in our words.
    why = std::string("no ALSA sequencer reachable (") + kSeqDevice + " cannot be opened)";
    return nullptr;
  }
  if (o.jack) {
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
  RtMidi::Api api = o.jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
  std::string inwhy, outwhy;
  try {
    auto in = std::make_unique<RtMidiIn>(api, kName);
    in->setErrorCallback(keeperror, &inwhy);
    auto out = std::make_unique<RtMidiOut>(api, kName);
    out->setErrorCallback(keeperror, &outwhy);
    in->ignoreTypes(false, false, false);
    if (!openport(*in, o.in, inwhy)) {
      why = "input: " + inwhy;
      return nullptr;
    }
    if (!openport(*out, o.out, outwhy)) {
      why = "output: " + outwhy;
      return nullptr;
    }
    int efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (efd < 0) {
      why = "no eventfd";
      return nullptr;
    }
    return std::make_unique<SeqLink>(spec.text, std::move(in), std::move(out), efd);
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
}

}  // namespace platform
