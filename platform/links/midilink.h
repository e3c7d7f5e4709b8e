// The host side of an emulated MIDI card: whole MIDI messages to and from real Linux MIDI.
//
// A card asks whether a received message is waiting, reads it and lets it go, asks whether a
// message can go out and hands it over whole (the card frames the program's bytes once, with
// midiwire). Nothing here blocks: input is gathered when the pacer finds the link's descriptor
// ready (or when the card finds the link empty), output is queued and handed to the peer when
// the card goes idle, the program waits or the queue fills. What goes wrong on the wire (a
// peer that takes nothing, one that goes away) the link reports itself, once, through say().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/midisetup.h"
#include "platform/links/inqueue.h"
#include "platform/machine/pacer.h"
#include "platform/machine/say.h"

namespace platform {

class MidiLink : public Wakeable {
 public:
  ~MidiLink() override = default;
  // The link as it was named, for messages ("fifo:in=a,out=b").
  virtual const std::string& name() const = 0;
  // Where MIDI comes from and goes to, in a musician's words, as it is now (a port joined, one
  // waited for); the status line shows it.
  virtual std::string peers() const { return name(); }
  // A received message is waiting. The queries are inline and answered from flags: an idle
  // card asks them a million times a second.
  bool waiting() { return inready_ || look(); }
  // The message that waits; only after waiting() said so. The same until next(). Answered
  // from what the link keeps of it: a card asks for each of its bytes.
  const MidiMessage& message() const { return front_; }
  // The card has read it: the next one may wait.
  virtual void next() = 0;
  // A message can be handed over now.
  bool canwrite() { return !outfull_ || makeroom(); }
  // Hands one message over as the card framed it (midiwire::StreamFramer). Like a MIDI OUT
  // socket a link takes whatever comes; what its peer cannot take gives way as the link
  // chooses. False only from a link that refuses outright.
  virtual bool send(const uint8_t* p, size_t n) = 0;
  // Passes queued output on to the peer without waiting.
  void flush() {
    if (outpending_) pushout();
  }
  // A program that waits (a pause between set-up messages, say) has its output on the wire
  // before it sleeps, not when its card next goes idle.
  void beforewait() override { flush(); }
  // The line speed a serial card was programmed with; only tty links use it.
  virtual void setspeed(unsigned bitspersecond) { (void)bitspersecond; }
  // The set-up as it stands now, handed over by the program whenever it changes; a link whose
  // output gets new connections sends it to each of them first.
  virtual void setup(const MidiSetup& s) { (void)s; }

 protected:
  // Looks for input without blocking; true when a message now waits.
  virtual bool look() { return false; }
  // Tries to make room for output without blocking; true when there is room.
  virtual bool makeroom() { return false; }
  // Hands queued output on.
  virtual void pushout() {}
  // One line for the user about this link.
  void report(const std::string& what) const { say("%s: %s", name().c_str(), what.c_str()); }

  // The link's first received message, kept here for message(): set again whenever that
  // message or where its bytes are changes.
  void setfront(const MidiMessage& m) { front_ = m; }

  bool inready_ = false;     // a received message waits
  bool outfull_ = false;     // output has no room left
  bool outpending_ = false;  // output waits to be handed on

 private:
  MidiMessage front_;
};

}  // namespace platform
