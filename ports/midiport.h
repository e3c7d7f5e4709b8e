// One MIDI port: every byte the program receives or sends passes through an object of this
// class. The port object holds no device settings; those live once per kind of device.
#pragma once

#include <cstdint>

// The port as a user names it, for the display's status line.
struct PortName {
  char text[32] = {};  // "MPU-401 at 330", "Sound Blaster at 220", "COM1 at 3F8", "no MIDI port"
  uint16_t base = 0;   // the I/O base of its device; 0 for the null port
};

class MidiPort {
 public:
  virtual ~MidiPort() = default;
  // Brings the device to its power-on state; true when it answered.
  virtual int16_t reset() { return 1; }
  // Enters the state in which MIDI passes both ways.
  virtual void open() {}
  // Leaves that state.
  virtual void close() {}
  // Stores at most n received bytes; returns how many. May stop early, also at 0.
  virtual uint16_t read(uint8_t* buf, uint16_t n) {
    (void)buf;
    (void)n;
    return 0;
  }
  // Sends n bytes in order, stopping at the first the device refuses; returns the count sent.
  virtual uint16_t write(const uint8_t* bytes, uint16_t n) {
    (void)bytes;
    (void)n;
    return 0;
  }
  // Its name by the settings its detection left (ports/portsettings.h); a port of no device
  // shows as none.
  virtual PortName name() const { return {"no MIDI port", 0}; }
};

// The port of a machine without MIDI: swallows all output, never delivers input.
class NullPort : public MidiPort {
 public:
  ~NullPort() override = default;
  int16_t reset() override { return 1; }
  void open() override {}
  void close() override {}
  uint16_t read(uint8_t*, uint16_t) override { return 0; }
  uint16_t write(const uint8_t*, uint16_t n) override { return n; }
  PortName name() const override { return {"no MIDI port", 0}; }
};
