// What the sequencer link hears from the sequencer besides MIDI, through a client of its own
// that wakes the link's eventfd: ports that come and go, the server going away, connections
// made to the link's output by anyone, which first get the program's set-up. The JACK
// server's watch is jackwatch.h, the ALSA sequencer's alsawatch.h.
#pragma once

#include <string>
#include <vector>

#include "base/midisetup.h"
#include "platform/links/linkspec.h"

namespace platform {


class SeqWatch {
 public:
  enum Side { in = 0, out = 1 };
  // What happened to the ports since the link last asked.
  struct News {
    std::vector<std::string> went;  // names of ports that went
    bool came = false;              // a port came or was renamed
  };

  virtual ~SeqWatch() = default;
  // The sequencer the link is on went away.
  virtual bool gone() const = 0;
  // Where new connections of the output get their set-up from; the link keeps it.
  void setup(const MidiSetup* s) { setup_ = s; }
  // After opening the port of one side: joined names the port it was joined to, "" for none;
  // a watch that must see the connection take effect waits for it.
  virtual void opened(Side, const std::string& joined) { (void)joined; }
  // On the program's thread: does what the watch heard asks (set-ups to send) and tells what
  // happened to the ports.
  virtual News heed() { return {}; }
  // Before the link sends a message: a connection just made gets its set-up first.
  virtual void beforesend() {}
  // Echoes wait: a set-up is on its way to a new connection.
  virtual bool busy() const { return false; }
  // The ports one side could be joined to now, by name, in the sequencer's order.
  virtual std::vector<std::string> ports(Side) const { return {}; }
  // Joins the link's port of that side to the port named; an output peer gets the set-up
  // first. False when it cannot be done.
  virtual bool join(Side, const std::string& peer) { (void)peer; return false; }

 protected:
  const MidiSetup* setup_ = nullptr;
};

}  // namespace platform
