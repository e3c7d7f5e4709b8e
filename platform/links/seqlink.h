// The sequencer link: the ALSA sequencer or JACK through RtMidi, on virtual ports named
// "keyrelay" or on existing ports chosen by a part of their names.
//
// RtMidi delivers input on a thread of its own. The callback only appends to a locked queue
// and signals an eventfd; the pacer's poll() sees the eventfd and the bytes move over on the
// program's own thread, which is the only one that touches the rest of the machine.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/links/bytelink.h"
#include "platform/links/linkspec.h"
#include "platform/links/midiframer.h"
#include "platform/machine/pacer.h"

class RtMidiIn;
class RtMidiOut;

namespace platform {

// True when an ALSA sequencer could be reached, checked without printing anything.
bool seqreachable();

// No link, and the reason in why, when the link cannot be opened.
std::unique_ptr<MidiLink> openseqlink(const LinkSpec& spec, std::string& why);

// The link over RtMidi objects not opened yet: openseqlink makes them for the API the
// description names; a test may bring its own.
class SeqLink : public ByteLink {
 public:
  SeqLink(std::string name, std::unique_ptr<RtMidiIn> in, std::unique_ptr<RtMidiOut> out);
  ~SeqLink() override;
  SeqLink(const SeqLink&) = delete;
  SeqLink& operator=(const SeqLink&) = delete;

  // Opens the ports the description names; false, with the reason in why, when one fails.
  bool open(const LinkSpec& spec, std::string& why);
  // The first thing RtMidi reported since the ports opened ("input: ..." or "output: ..."),
  // empty while nothing was. RtMidi may report from its own thread.
  std::string reported() const;

  int wakefd() const override { return inroom() ? efd_ : -1; }
  bool write(uint8_t b) override;

 protected:
  void gather() override;

 private:
  friend struct SeqReports;
  // Where RtMidi's error callback of one side puts its text: a part of the link, so it lives
  // as long as the RtMidi objects that write to it.
  struct Sink {
    SeqLink* link;
    const char* side;
    std::string text;
  };
  static void received(double, std::vector<unsigned char>* msg, void* self);
  std::string take(Sink& s);

  mutable std::mutex mu_;  // guards the sinks and arrived_
  Sink insink_{this, "input", {}}, outsink_{this, "output", {}};
  std::vector<uint8_t> arrived_;
  int efd_ = -1;
  MidiFramer framer_;
  PaceHandle watch_;
  // Last, so they go first: nothing of RtMidi's outlives what its callbacks reach.
  std::unique_ptr<RtMidiIn> in_;
  std::unique_ptr<RtMidiOut> out_;
};

}  // namespace platform
