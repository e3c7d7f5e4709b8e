#include "platform/links/seq/seqlink.h"

#include <unistd.h>

#include <RtMidi.h>

#include <exception>
#include <utility>

#include "platform/links/openlink.h"
#include "platform/links/seq/jacklink.h"

namespace platform {
namespace {

constexpr const char* kSeqDevice = "/dev/snd/seq";

}  // namespace

SeqLink::SeqLink(std::string name, std::unique_ptr<RtMidiIn> in, std::unique_ptr<RtMidiOut> out)
    : SeqLink(std::move(name), std::make_unique<RtPorts>(std::move(in), std::move(out))) {}

SeqLink::SeqLink(std::string name, std::unique_ptr<RtPorts> ports)
    : RingLink(std::move(name)), ports_(std::move(ports)) {}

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
  std::string failed;
  if (!ports_->openin(spec_.in, hand_, failed)) {
    why = "input: " + failed;
    return false;
  }
  if (watch_) watch_->opening(spec_);
  if (!ports_->openout(spec_.out, failed)) {
    why = "output: " + failed;
    return false;
  }
  if (watch_) watch_->opened(spec_);
  return true;
}

bool SeqLink::write(uint8_t b) {
  // Whole messages go out as soon as their last byte came: a sequencer event is a message.
  if (framer_.feed(b) && ports_) send(framer_.message(), framer_.length());
  return true;
}

void SeqLink::gather() {
  bool overflow = hand_.drain(inroom(), [this](const uint8_t* p, size_t n) { inappend(p, n); });
  if (overflow && !overflowonce_)
    report("input comes faster than it is read; messages are dropped");
  overflowonce_ = overflowonce_ || overflow;
}

bool seqreachable() { return access(kSeqDevice, R_OK | W_OK) == 0; }

std::unique_ptr<MidiLink> openseqlink(const LinkSpec& spec, std::string& why) {
  if (!spec.jack && !seqreachable()) {
    // The ALSA library would print its own complaint; say it once, in our words.
    why = std::string("no ALSA sequencer reachable (") + kSeqDevice + " cannot be opened)";
    return nullptr;
  }
  // RtMidi would report a missing server on the standard error stream, twice; ask first.
  if (spec.jack && !jackreachable()) {
    why = "no JACK server reachable";
    return nullptr;
  }
  std::unique_ptr<RtPorts> ports = RtPorts::make(spec.jack, why);
  if (!ports) return nullptr;
  std::unique_ptr<SeqLink> link;
  if (spec.jack)
    link = std::make_unique<JackLink>(spec.text, std::move(ports));
  else
    link = std::make_unique<SeqLink>(spec.text, std::move(ports));
  try {
    if (!link->open(spec, why)) return nullptr;
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
  return link;
}

}  // namespace platform
