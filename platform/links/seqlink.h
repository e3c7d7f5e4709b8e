// The sequencer link: the ALSA sequencer or JACK through RtMidi, on virtual ports named
// "keyrelay" or on existing ports chosen by a part of their names.
//
// RtMidi delivers input on a thread of its own. The callback only appends to a locked queue
// of bounded size (whole messages that do not fit are dropped, reported once) and signals an
// eventfd; the pacer's poll() sees the eventfd and the bytes move over on the program's own
// thread, which is the only one that touches the rest of the machine.
//
// Through JACK the link keeps a client of its own without ports, which counts the server's
// cycles and hears it go. RtMidi's JACK output waits, without end, for room in its buffer,
// which only a cycle makes, and a cycle carries no more than one port buffer, dropping the
// rest: the link hands RtMidi no more than a cycle takes, holds the rest in order for the
// next cycles, up to a bound, and drops what is beyond it (reported once). A server that goes
// away is reported once; the link lets go of its clients without closing them (see abandon in
// seqlink.cpp), looks for the server every little while and opens its ports again when it is
// back.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/midiwire.h"
#include "platform/links/bytelink.h"
#include "platform/links/linkspec.h"
#include "platform/machine/pacer.h"

class RtMidiIn;
class RtMidiOut;

namespace platform {

class JackWatch;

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

  int wakefd() const override { return inroom() || !held_.empty() ? efd_ : -1; }
  void onwake(short revents) override;
  bool write(uint8_t b) override;
  // False while the JACK server the link was on is gone.
  bool connected() const { return in_ != nullptr; }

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
  // Opens the ports the description names on the RtMidi objects in place.
  bool start(std::string& why);
  // Room for a message of n bytes in RtMidi's JACK output until the next cycle.
  bool jackroom(size_t n);
  // What one cycle carries.
  size_t jackroom() const;
  // Hands RtMidi's JACK output the held messages that the coming cycle takes.
  void sendheld();
  // At the end: what is held goes out, for as long as the server takes it within a bound.
  void drain();
  void lose();
  void retry();

  mutable std::mutex mu_;  // guards the sinks, arrived_ and overflow_
  Sink insink_{this, "input", {}}, outsink_{this, "output", {}};
  std::vector<uint8_t> arrived_;
  bool overflow_ = false;  // a message did not fit into arrived_
  int efd_ = -1;
  midiwire::MessageFramer framer_;
  LinkSpec spec_;
  PaceHandle watch_, retry_;
  int64_t lasttry_ = 0;
  bool lostonce_ = false, droppedonce_ = false, overflowonce_ = false, longonce_ = false;
  // What went to RtMidi's JACK output in the server's cycle last seen and in the one before.
  uint32_t sentcycle_ = 0;
  size_t sentnow_ = 0, sentbefore_ = 0;
  // Whole messages through JACK that wait for a cycle with room.
  std::deque<std::vector<uint8_t>> held_;
  size_t heldbytes_ = 0;
  std::unique_ptr<JackWatch> jackwatch_;
  // Last, so they go first: nothing of RtMidi's outlives what its callbacks reach.
  std::unique_ptr<RtMidiIn> in_;
  std::unique_ptr<RtMidiOut> out_;
};

}  // namespace platform
