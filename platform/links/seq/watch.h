// What the sequencer link hears from the sequencer besides MIDI, through a client of its own
// that wakes the link's eventfd. The JACK server's watch (jackwatch.h) is the one there is; a
// watch of the ALSA sequencer's announcements, which hears ports come and go, has its place
// beside it.
#pragma once

#include "platform/links/linkspec.h"

namespace platform {

class SeqWatch {
 public:
  virtual ~SeqWatch() = default;
  // The sequencer the link is on went away.
  virtual bool gone() const = 0;
  // Around opening the ports the description names: a watch that must see a connection the
  // link asked for take effect looks before and waits after.
  virtual void opening(const LinkSpec&) {}
  virtual void opened(const LinkSpec&) {}
};

}  // namespace platform
