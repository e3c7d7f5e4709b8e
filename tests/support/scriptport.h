// A MIDI port for tests: delivers scripted input bytes one at a time and records every byte
// written. When the script is used up it types Esc once, so an echo run ends there.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/console/console.h"
#include "ports/midiport.h"

class ScriptPort : public MidiPort {
 public:
  explicit ScriptPort(std::vector<uint8_t> in = {}) : in_(in.begin(), in.end()) {}
  int16_t reset() override {
    calls.push_back('R');
    return 1;
  }
  void open() override { calls.push_back('O'); }
  void close() override { calls.push_back('C'); }
  uint16_t read(uint8_t* buf, uint16_t n) override {
    if (n == 0) return 0;
    if (in_.empty()) {
      if (!escsent_) platform::console::pushkey(27);
      escsent_ = true;
      return 0;
    }
    buf[0] = in_.front();
    in_.pop_front();
    return 1;
  }
  uint16_t write(const uint8_t* b, uint16_t n) override {
    out.insert(out.end(), b, b + n);
    writes++;
    return n;
  }

  std::vector<uint8_t> out;  // every byte written, in order
  int writes = 0;            // number of write calls
  std::vector<char> calls;   // R reset, O open, C close

 private:
  std::deque<uint8_t> in_;
  bool escsent_ = false;
};
