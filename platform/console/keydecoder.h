// Turns the bytes a terminal sends into PC console key codes: a character code, or 0 followed
// by the PC scan code (Scan) for cursor and function keys. Pure: no I/O, no clock of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/machine/keyboard.h"

namespace platform {

class KeyDecoder {
 public:
  // Feeds one byte from the terminal; finished keys are appended to out.
  void feed(uint8_t byte, std::deque<uint8_t>& out);
  // True while an Esc may still be the start of a sequence.
  bool pending() const { return !seq_.empty(); }
  // No more bytes came soon enough (or the input ended): what is held is a lone Esc,
  // or an unfinished sequence, which is dropped after its Esc.
  void flush(std::deque<uint8_t>& out);

 private:
  void finish(std::deque<uint8_t>& out);
  std::string seq_;  // bytes of an escape sequence so far, starting with Esc
};

}  // namespace platform
