// The two RtMidi ports of the sequencer link, each a client of its own (RtMidi's way), on
// virtual ports named "keyrelay" or on existing ports chosen by a part of their names. Input
// goes to a Handoff on RtMidi's thread; what RtMidi reports is kept here instead of going to
// the standard error stream or thrown. The link's ports on the ALSA sequencer; on JACK they are
// the one client's (jackwatch.h), and RtMidi's there only where a test brings them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/links/seq/linkports.h"

class RtMidiIn;
class RtMidiOut;

namespace platform {

class RtPorts : public LinkPorts {
 public:
  // Ports not opened yet: make() makes them on the ALSA sequencer; a test may bring its own.
  RtPorts(std::unique_ptr<RtMidiIn> in, std::unique_ptr<RtMidiOut> out);
  // Null, with RtMidi's reason in why, when RtMidi cannot make them.
  static std::unique_ptr<RtPorts> make(std::string& why);
  ~RtPorts() override;
  RtPorts(const RtPorts&) = delete;
  RtPorts& operator=(const RtPorts&) = delete;

  bool openin(const std::string& part, Handoff& to, std::string& why, bool& missing,
              std::string& joined) override;
  bool openout(const std::string& part, std::string& why, bool& missing,
               std::string& joined) override;
  void stopinput() override;
  void send(const uint8_t* p, size_t n) override;
  // RtMidi may report from its own thread.
  std::string reported() const override;

 private:
  // Where RtMidi's error callback of one side puts its text.
  struct Sink {
    RtPorts* ports;
    const char* side;
    std::string text;
  };
  struct Reports;
  std::string take(Sink& s);

  mutable std::mutex mu_;  // guards the sinks
  Sink insink_{this, "input", {}}, outsink_{this, "output", {}};
  bool listening_ = false;  // the input has a callback
  // Last, so they go first: nothing of RtMidi's outlives what its callbacks reach.
  std::unique_ptr<RtMidiIn> in_;
  std::unique_ptr<RtMidiOut> out_;
};

}  // namespace platform
