// A MIDI link for tests: scripted input bytes, recorded output, and a switch for a peer that
// stops taking bytes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/midilink.h"

class ScriptLink : public platform::MidiLink {
 public:
  explicit ScriptLink(std::vector<uint8_t> in = {}) : in(in.begin(), in.end()) {}
  const std::string& name() const override { return name_; }
  bool waiting() override { return !in.empty(); }
  uint8_t read() override {
    uint8_t b = in.front();
    in.pop_front();
    return b;
  }
  bool canwrite() override { return room; }
  bool write(uint8_t b) override {
    if (!room) return false;
    out.push_back(b);
    return true;
  }
  void flush() override { flushes++; }
  void setspeed(unsigned bps) override { speeds.push_back(bps); }
  int wakefd() const override { return -1; }
  void onwake(short) override {}

  std::deque<uint8_t> in;
  std::vector<uint8_t> out;
  std::vector<unsigned> speeds;
  bool room = true;
  int flushes = 0;

 private:
  std::string name_ = "script";
};
