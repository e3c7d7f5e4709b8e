// The sequencer's ports that a link could join, for keyrelay --list: read from the ALSA
// sequencer or a JACK server, and told as lines with the link text that joins each.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SeqPort {
  std::string name;       // "CLIENT:PORT C:P" on ALSA, the full name on JACK: what in= and out= match
  std::string shortname;  // the text preferred when it names the port alone, else empty
  bool source = false;       // keyrelay can read from it (in=)
  bool destination = false;  // keyrelay can write to it (out=)
  bool own = false;          // a keyrelay run's: matched by in= and out=, but not offered
};

// In the sequencer's order. False, with the reason in why, when there is no sequencer or server.
// With keep, the client that lists them stays for the next call (the ports page looks every
// second, and a patchbay would show a client come and go each time) until keepnoports().
bool readalsaports(std::vector<SeqPort>& ports, std::string& why, bool keep = false);
bool readjackports(std::vector<SeqPort>& ports, std::string& why, bool keep = false);
void keepnoports();
void keepnoalsaports();
void keepnojackports();

// The text for in= (source) or out= that joins ports[i] and no port before it on that side;
// "" when the port is not on that side or no text joins it.
std::string jointext(const std::vector<SeqPort>& ports, size_t i, bool source);

// One line a port, "  NAME  DIRECTION  TEXT", DIRECTION in, out or both as keyrelay sees it,
// TEXT the seq: (or seq:jack,) description that joins it.
std::vector<std::string> seqlines(const std::vector<SeqPort>& ports, bool jack);

}  // namespace platform
