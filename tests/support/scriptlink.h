// A MIDI link for tests: scripted input bytes, recorded output, and a switch for a peer that
// stops taking bytes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/links/midilink.h"

class ScriptLink : public platform::MidiLink {
 public:
  explicit ScriptLink(std::vector<uint8_t> in = {}) : in(in.begin(), in.end()) {
    // Every query comes through to the script.
    outfull_ = true;
    outpending_ = true;
  }
  const std::string& name() const override { return name_; }
  uint8_t read() override {
    uint8_t b = in.front();
    in.pop_front();
    return b;
  }
  bool write(uint8_t b) override {
    if (!room) return false;
    out.push_back(b);
    return true;
  }
  void setspeed(unsigned bps) override { speeds.push_back(bps); }
  int wakefd() const override { return -1; }
  void onwake(short) override {}

  bool look() override { return !in.empty(); }
  bool makeroom() override { return room; }
  void pushout() override { flushes++; }

  std::deque<uint8_t> in;
  std::vector<uint8_t> out;
  std::vector<unsigned> speeds;
  bool room = true;
  int flushes = 0;

 private:
  std::string name_ = "script";
};
