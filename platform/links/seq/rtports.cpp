#include "platform/links/seq/rtports.h"

#include <RtMidi.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/links/seq/follow.h"
#include "platform/links/seq/handoff.h"
#include "platform/links/seq/portmatch.h"
#include "platform/machine/pacer.h"
#include "platform/machine/realtime.h"

namespace platform {
namespace {

constexpr const char* kName = "keyrelay";  // the ports' names
// The clients' names: the two sides are clients of their own, each with a name a patchbay or
// aconnect can tell apart.
constexpr const char* kInName = "keyrelay-in";
constexpr const char* kOutName = "keyrelay-out";

// Opens an existing port whose name contains part, or a virtual port when part is empty.
// said() gives what RtMidi reported meanwhile.
template <class Port>
bool openport(Port& p, const std::string& part, const std::function<std::string()>& said,
              std::string& why, bool& missing, std::string& joined) {
  missing = false;
  joined.clear();
  if (part.empty()) {
    // A virtual port does not count as open to RtMidi; only a report tells failure.
    p.openVirtualPort(kName);
    why = said();
    return why.empty();
  }
  std::vector<std::string> names;
  for (unsigned i = 0, n = p.getPortCount(); i < n; i++) names.push_back(p.getPortName(i));
  joined = pickport(names, part);
  if (joined.empty()) {
    why = "no port named like \"" + part + "\"";
    missing = true;
    return false;
  }
  unsigned i = 0;
  while (names[i] != joined) i++;
  p.openPort(i, kName);
  why = said();
  if (why.empty() && !p.isPortOpen()) why = "cannot open a port";
  return why.empty();
}

// Stamped on arrival with the machine's clock: RtMidi's own time is a delta from the message
// before, on a clock of its own.
void received(double, std::vector<unsigned char>* msg, void* to) {
  static_cast<Handoff*>(to)->put(msg->data(), msg->size(), nowus());
}

// RtMidi's ALSA input thread is on the echo's path, so it runs at the polling thread's
// priority; JACK's process thread has its own from the server.
void receivedalsa(double t, std::vector<unsigned char>* msg, void* to) {
  thread_local bool joined = (realtimejoin(), true);
  (void)joined;
  received(t, msg, to);
}

}  // namespace

// RtMidi reports through this, on the thread that met the trouble; the first report of a side
// is kept.
struct RtPorts::Reports {
  static void keep(RtMidiError::Type type, const std::string& text, void* sink) {
    auto* s = static_cast<Sink*>(sink);
    std::lock_guard<std::mutex> lock(s->ports->mu_);
    if (s->text.empty() && type != RtMidiError::DEBUG_WARNING) s->text = text;
  }
};

RtPorts::RtPorts(std::unique_ptr<RtMidiIn> in, std::unique_ptr<RtMidiOut> out)
    : in_(std::move(in)), out_(std::move(out)) {
  in_->setErrorCallback(&Reports::keep, &insink_);
  out_->setErrorCallback(&Reports::keep, &outsink_);
}

std::unique_ptr<RtPorts> RtPorts::make(std::string& why) {
  try {
    auto in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, kInName);
    auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kOutName);
    return std::make_unique<RtPorts>(std::move(in), std::move(out));
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
}

RtPorts::~RtPorts() {
  stopinput();
  // RtMidi's JACK output frees its buffers before it stops its client, so a cycle running
  // meanwhile reads freed memory. With its port closed first and the input client closed in
  // between, the cycles that still come find no port and leave the buffers alone.
  out_->closePort();
  in_.reset();
  out_.reset();
}

std::string RtPorts::take(Sink& s) {
  std::lock_guard<std::mutex> lock(mu_);
  return std::exchange(s.text, std::string());
}

bool RtPorts::openin(const std::string& part, Handoff& to, std::string& why, bool& missing,
                     std::string& joined) {
  in_->ignoreTypes(false, false, false);
  // Before the port opens: what arrives at once must reach the callback, not RtMidi's queue.
  // Once only: a port named that is not there is followed by a virtual one to wait on, and
  // RtMidi refuses a second callback.
  if (!listening_)
    in_->setCallback(in_->getCurrentApi() == RtMidi::LINUX_ALSA ? &receivedalsa : &received, &to);
  listening_ = true;
  return openport(*in_, part, [this] { return take(insink_); }, why, missing, joined);
}

bool RtPorts::openout(const std::string& part, std::string& why, bool& missing,
                      std::string& joined) {
  return openport(*out_, part, [this] { return take(outsink_); }, why, missing, joined);
}

void RtPorts::stopinput() {
  if (listening_) in_->cancelCallback();
  listening_ = false;
}

void RtPorts::send(const uint8_t* p, size_t n) { out_->sendMessage(p, n); }

std::string RtPorts::reported() const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const Sink* s : {&insink_, &outsink_})
    if (!s->text.empty()) return std::string(s->side) + ": " + s->text;
  return "";
}

}  // namespace platform
