// The two ports of the sequencer link, as the link uses them: opened on virtual ports named
// keyrelay or joined to existing ports chosen by a part of their names, the input handed to a
// Handoff, whole messages sent: the ports of keyrelay's one client on the ALSA sequencer
// (alsawatch.h) or on JACK (jackwatch.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class Handoff;

class LinkPorts {
 public:
  virtual ~LinkPorts() = default;
  // Opens the input on an existing port whose name contains part, or a virtual one when part
  // is empty; what it receives goes to to. False, with the reason in why, when it fails, and
  // missing set when no port has such a name. joined receives the name of the port joined.
  virtual bool openin(const std::string& part, Handoff& to, std::string& why, bool& missing,
                      std::string& joined) = 0;
  virtual bool openout(const std::string& part, std::string& why, bool& missing,
                       std::string& joined) = 0;
  // Nothing more goes to the Handoff.
  virtual void stopinput() = 0;
  // One whole message.
  virtual void send(const uint8_t* p, size_t n) = 0;
  // The first trouble the ports' library reported since they opened ("input: ..." or
  // "output: ..."), empty while there was none.
  virtual std::string reported() const { return ""; }
};

}  // namespace platform
