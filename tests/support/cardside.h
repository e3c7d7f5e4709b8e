// A link driven as an emulated card drives it: the bytes the program writes framed once into
// the messages the link takes, and the messages it gives read byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/midiwire.h"
#include "platform/links/midilink.h"

class CardSide {
 public:
  explicit CardSide(platform::MidiLink& link) : link_(link) {}
  // One byte the program wrote; false when a message it ended was dropped.
  bool write(uint8_t b) {
    bool kept = true;
    framer_.feed(b, [&](const uint8_t* p, size_t n) { kept &= link_.send(p, n); });
    return kept;
  }
  bool write(const std::vector<uint8_t>& bytes) {
    bool kept = true;
    for (uint8_t b : bytes) kept &= write(b);
    return kept;
  }
  bool waiting() { return link_.waiting(); }
  // The next received byte; only after waiting() said so.
  uint8_t read() {
    const platform::MidiMessage& m = link_.message();
    const uint8_t b = pos_ < m.length ? m.bytes[pos_] : 0;
    if (++pos_ >= m.length) {
      pos_ = 0;
      link_.next();
    }
    return b;
  }
  // Every byte waiting now.
  std::vector<uint8_t> readall() {
    std::vector<uint8_t> got;
    while (waiting()) got.push_back(read());
    return got;
  }

 private:
  platform::MidiLink& link_;
  midiwire::StreamFramer framer_;
  uint32_t pos_ = 0;
};
