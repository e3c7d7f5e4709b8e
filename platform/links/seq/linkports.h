// The two ports of the sequencer link, as the link uses them: opened on virtual ports named
// keyrelay or joined to existing ports chosen by a part of their names, the input handed to the
// link's Handoff, whole messages sent: the ports of keyrelay's one client on the ALSA sequencer
// (alsawatch.h) or on JACK (jackwatch.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/links/seq/watch.h"

namespace platform {

class LinkPorts {
 public:
  virtual ~LinkPorts() = default;
  // Opens the side on an existing port whose name contains part, or on its own port for others
  // to connect when part is empty. False, with the reason in why, when it fails, and missing
  // set when no port has such a name. joined receives the name of the port joined.
  virtual bool open(SeqWatch::Side side, const std::string& part, std::string& why,
                    bool& missing, std::string& joined) = 0;
  // Nothing more goes to the Handoff.
  virtual void stopinput() = 0;
  // One whole message.
  virtual void send(const uint8_t* p, size_t n) = 0;
};

// The link's ports as a client (AlsaWatch, JackWatch) has them: its own from the start, joined
// to others by the client.
template <class Client>
class ClientPorts : public LinkPorts {
 public:
  explicit ClientPorts(Client& c) : c_(c) {}
  bool open(SeqWatch::Side side, const std::string& part, std::string& why, bool& missing,
            std::string& joined) override {
    return c_.openside(side, part, why, missing, joined);
  }
  void stopinput() override { c_.stopinput(); }
  void send(const uint8_t* p, size_t n) override { c_.send(p, n); }

 private:
  Client& c_;
};

}  // namespace platform
