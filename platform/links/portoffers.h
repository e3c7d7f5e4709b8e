// The ports page's offers: every port the card's link could read from or write to now, by
// kind (the ALSA sequencer's, JACK's, the serial lines, the synthesiser, nothing), each with
// the link description that joins it while keeping the other side of the link in use where
// that description can (an input of another kind keeps the synthesiser as the output), and
// whether the link in use is joined to it.
#pragma once

#include <string>
#include <vector>

#include "platform/links/linkkinds.h"

namespace platform {

struct PortOffer {
  bool input = false;  // keyrelay reads from it; else it writes to it
  std::string kind;    // "ALSA", "JACK", "serial", "synth" or "none"
  std::string name;    // as a musician knows it
  std::string link;    // the link description that joins it
  bool joined = false;
};

// Inputs first, then outputs, each by kind in the order above. current is the description of
// the link in use. The clients that list the sequencers' ports stay until portoffersdone().
std::vector<PortOffer> portoffers(const std::string& current, const PortRoots& roots = {});
void portoffersdone();

// The description of a link like current with one side put elsewhere: the rule portoffers
// gives its offers by, on a description already read. Exposed for its test.
struct LinkSides {
  std::string kind;  // "alsa", "jack", "tty", "fifo", "song" or "none"
  std::string in, out;  // seq: the name texts; fifo: the paths; tty, song: in is the path
  bool synth = false;
};
LinkSides sidesof(const std::string& description);
std::string describe(const LinkSides& s);

}  // namespace platform
