// The two RtMidi ports of the sequencer link, each a client of its own (RtMidi's way), on
// virtual ports named "keyrelay" or on existing ports chosen by a part of their names. Input
// goes to a Handoff on RtMidi's thread; what RtMidi reports is kept here instead of going to
// the standard error stream or thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class RtMidiIn;
class RtMidiOut;

namespace platform {

class Handoff;

class RtPorts {
 public:
  // Ports not opened yet: make() makes them for ALSA or JACK; a test may bring its own.
  RtPorts(std::unique_ptr<RtMidiIn> in, std::unique_ptr<RtMidiOut> out);
  // Null, with RtMidi's reason in why, when RtMidi cannot make them.
  static std::unique_ptr<RtPorts> make(bool jack, std::string& why);
  ~RtPorts();
  RtPorts(const RtPorts&) = delete;
  RtPorts& operator=(const RtPorts&) = delete;

  // Opens the input on an existing port whose name contains part, or a virtual one when part
  // is empty; what it receives goes to to. False, with the reason in why, when it fails, and
  // missing set when no port has such a name. joined receives the name of the port joined.
  bool openin(const std::string& part, Handoff& to, std::string& why, bool& missing,
              std::string& joined);
  bool openout(const std::string& part, std::string& why, bool& missing, std::string& joined);
  // Nothing more goes to the Handoff.
  void stopinput();
  // One whole message.
  void send(const uint8_t* p, size_t n);
  // The first thing RtMidi reported since the ports opened ("input: ..." or "output: ..."),
  // empty while nothing was. RtMidi may report from its own thread.
  std::string reported() const;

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
