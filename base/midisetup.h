// The set-up a synthesiser is put into: the resets in force, the init file's set-up, then
// every channel's bank and program as they stand now, as whole messages. The program keeps it
// as it changes and hands it to the MIDI links, which send it first to every new connection of
// their output. Its storage is kept when it is made again, so a change allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MidiSetup {
  std::vector<uint8_t> bytes;
  std::vector<size_t> ends;  // where each message ends in bytes

  void clear() {
    bytes.clear();
    ends.clear();
  }
  void add(const uint8_t* p, size_t n) {
    if (n == 0) return;
    bytes.insert(bytes.end(), p, p + n);
    ends.push_back(bytes.size());
  }
  // A status byte and its data: a channel message, or F0 and an exclusive's body.
  void add(uint8_t status, const uint8_t* data, size_t n) {
    bytes.push_back(status);
    bytes.insert(bytes.end(), data, data + n);
    ends.push_back(bytes.size());
  }
  size_t count() const { return ends.size(); }
  // The i-th message, n bytes.
  const uint8_t* message(size_t i, size_t& n) const {
    size_t from = i ? ends[i - 1] : 0;
    n = ends[i] - from;
    return bytes.data() + from;
  }
};
