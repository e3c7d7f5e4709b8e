// A MIDI link for tests: scripted input bytes (each handed over as a message of its own, which
// the card reads as the same bytes), recorded output (the messages the card framed, as bytes
// and one by one), and a switch for a peer that stops taking them.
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
  void next() override {
    in.pop_front();
    look();
  }
  bool send(const uint8_t* p, size_t n) override {
    if (!room) return false;
    out.insert(out.end(), p, p + n);
    messages.emplace_back(p, p + n);
    return true;
  }
  void setspeed(unsigned bps) override { speeds.push_back(bps); }
  int wakefd() const override { return -1; }
  void onwake(short) override {}

  bool look() override {
    if (in.empty()) return false;
    cur = in.front();
    setfront({&cur, 1, -1});
    return true;
  }
  bool makeroom() override { return room; }
  void pushout() override { flushes++; }

  std::deque<uint8_t> in;
  std::vector<uint8_t> out;
  std::vector<std::vector<uint8_t>> messages;
  std::vector<unsigned> speeds;
  bool room = true;
  int flushes = 0;
  uint8_t cur = 0;

 private:
  std::string name_ = "script";
};
