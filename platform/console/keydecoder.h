// Turns the bytes a terminal sends into PC console key codes: a character code, or 0 followed
// by the PC scan code for cursor and function keys. Pure: no I/O, no clock of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace platform {

// PC scan codes of the keys a terminal reports as escape sequences.
namespace Scan {
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41,
                  F8 = 0x42, F9 = 0x43, F10 = 0x44, F11 = 0x85, F12 = 0x86;
constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D, End = 0x4F,
                  Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;
}  // namespace Scan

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
