// The PC keyboard as the program reads it: the BIOS buffer of codes typed and not yet read,
// and the console calls kbhit/getch. A code of 0 announces a second code, the PC scan code of
// a cursor or function key. The terminal (platform/console) and the window put keys in.
#pragma once

#include <cstdint>
#include <deque>

namespace platform {

// PC scan codes of the cursor and function keys, as getch gives them after a 0.
namespace Scan {
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41,
                  F8 = 0x42, F9 = 0x43, F10 = 0x44, F11 = 0x85, F12 = 0x86;
constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D, End = 0x4F,
                  Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53;
}  // namespace Scan

// A source that holds typed bytes back until it knows what key they make (the terminal's
// Esc, which may start a sequence); while it holds some, every key test asks it to let go of
// what has waited long enough.
class KeyFeed {
 public:
  virtual ~KeyFeed() = default;
  virtual void settle() = 0;
};

struct Keyboard {
  std::deque<uint8_t> keys;  // typed and not yet read, oldest first
  KeyFeed* holding = nullptr;  // the feed holding bytes back, if one is

  void push(uint8_t code) { keys.push_back(code); }
  void clear() { keys.clear(); }
  bool waiting() {
    if (holding) holding->settle();
    return !keys.empty();
  }
  // Only after waiting() said so.
  uint8_t pop() {
    uint8_t k = keys.front();
    keys.pop_front();
    return k;
  }
};

}  // namespace platform

// The PC's console calls on the machine in use. A key test that finds nothing is charged as
// a status read; getch waits, in poll(), until a key comes.
int kbhit();
int getch();
