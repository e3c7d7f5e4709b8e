// Turns a live stream of MIDI bytes into complete messages, one virtual call per message.
// A pure state machine: a subclass supplies the bytes through nextbyte, receives the messages
// through the on... operations and decides through quit when reading ends.
#pragma once

#include <cstdint>

class MidiInParser {
 public:
  enum : uint16_t { allmessages = 1 };  // bit of flags: every message goes to onmessage
  static constexpr uint16_t maxdata = 0xFFFF;  // data bytes kept of one message; more are dropped

  MidiInParser() = default;
  MidiInParser(const MidiInParser&) = delete;
  MidiInParser& operator=(const MidiInParser&) = delete;
  ~MidiInParser();

  virtual int16_t quit() { return 0; }
  virtual int16_t nextbyte();
  virtual void idle() {}
  virtual void onnoteon(int16_t channel, int16_t note, int16_t velocity);
  virtual void onnoteoff(int16_t channel, int16_t note, int16_t velocity);
  virtual void onclock() {}
  virtual void onstart() {}
  virtual void oncontinue() {}
  virtual void onstop() {}
  virtual void onsensing() {}
  virtual void onother(int16_t status, uint8_t* data, uint16_t length);
  virtual void onmessage(int16_t status, uint8_t* data, uint16_t length);

  // Reads and dispatches until quit returns non-zero or nextbyte a negative value; returns it.
  int16_t run();
  void pushback(int16_t byte) { pushed = byte; }
  void append(int16_t byte);

  int16_t status = -1;      // running status; -1 before the first
  uint8_t* data = nullptr;  // the current message's data bytes
  uint16_t len = 0;
  uint16_t flags = 0;
  uint16_t size = 0;        // capacity of data
  int16_t pushed = -1;      // byte the base nextbyte returns next; -1 = none

 private:
  bool collect(int16_t st, int16_t& end);
  void deliver(int16_t st);
  void realtime(int16_t st);
};
