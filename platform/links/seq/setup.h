// The set-up a run sent at its start (resets, init file, voices), as whole messages, for every
// connection made later to the link's output: the link keeps what the program writes until
// the program first reads a received byte (it cannot echo before it reads, so all before is its
// own), up to a bound, beyond which it keeps no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class SetupRecorder {
 public:
  static constexpr size_t kMax = size_t(1) << 20;

  // One whole message the program wrote; kept while the set-up lasts and fits.
  void add(const uint8_t* p, size_t n);
  // The program read a received byte: what follows are echoes.
  void stop() { on_ = false; }
  bool recording() const { return on_; }

  size_t count() const { return ends_.size(); }
  // The i-th message, n bytes.
  const uint8_t* message(size_t i, size_t& n) const {
    size_t from = i ? ends_[i - 1] : 0;
    n = ends_[i] - from;
    return bytes_.data() + from;
  }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<size_t> ends_;  // where each message ends in bytes_
  bool on_ = true;
};

}  // namespace platform
