#include "platform/console/keydecoder.h"

#include <algorithm>

namespace platform {
namespace {

constexpr uint8_t kEsc = 27;

void scan(std::deque<uint8_t>& out, uint8_t code) {
  out.push_back(0);
  out.push_back(code);
}

// The key an escape sequence names (without its Esc), or 0 when it names none we know.
uint8_t lookup(const std::string& s) {
  if (s.size() == 2 && (s[0] == '[' || s[0] == 'O')) {
    switch (s[1]) {
      case 'A': return Scan::Up;
      case 'B': return Scan::Down;
      case 'C': return Scan::Right;
      case 'D': return Scan::Left;
      case 'H': return Scan::Home;
      case 'F': return Scan::End;
      case 'P': return Scan::F1;
      case 'Q': return Scan::F2;
      case 'R': return Scan::F3;
      case 'S': return Scan::F4;
    }
    return 0;
  }
  if (s.size() >= 3 && s[0] == '[' && s.back() == '~') {
    // The number stops growing past any key's, so no input can overflow it.
    constexpr int kPastKeys = 1000;
    int n = 0;
    for (size_t i = 1; i + 1 < s.size() && s[i] != ';'; i++) {
      if (s[i] < '0' || s[i] > '9') return 0;
      n = std::min(n * 10 + (s[i] - '0'), kPastKeys);
    }
    switch (n) {
      case 1: case 7: return Scan::Home;
      case 2: return Scan::Ins;
      case 3: return Scan::Del;
      case 4: case 8: return Scan::End;
      case 5: return Scan::PgUp;
      case 6: return Scan::PgDn;
      case 11: return Scan::F1;
      case 12: return Scan::F2;
      case 13: return Scan::F3;
      case 14: return Scan::F4;
      case 15: return Scan::F5;
      case 17: return Scan::F6;
      case 18: return Scan::F7;
      case 19: return Scan::F8;
      case 20: return Scan::F9;
      case 21: return Scan::F10;
      case 23: return Scan::F11;
      case 24: return Scan::F12;
    }
  }
  // Modified cursor keys: ESC [ 1 ; m A
  if (s.size() >= 5 && s[0] == '[' && s[1] == '1' && s[2] == ';')
    return lookup(std::string("[") + s.back());
  return 0;
}

}  // namespace

void KeyDecoder::feed(uint8_t byte, std::deque<uint8_t>& out) {
  if (seq_.empty()) {
    if (byte == kEsc) {
      seq_.push_back(char(byte));
    } else if (byte == 127) {
      out.push_back(8);  // the PC's Backspace
    } else if (byte == '\n') {
      out.push_back(13);  // Enter
    } else {
      out.push_back(byte);
    }
    return;
  }
  if (seq_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      seq_.push_back(char(byte));
      return;
    }
    // Esc followed by anything else: the Esc stood alone.
    flush(out);
    feed(byte, out);
    return;
  }
  seq_.push_back(char(byte));
  // A CSI sequence ends with a byte in 0x40-0x7E; an SS3 one after its single letter.
  bool done = (seq_[1] == 'O') ? true : (byte >= 0x40 && byte <= 0x7E);
  if (done || seq_.size() > 16) finish(out);
}

void KeyDecoder::finish(std::deque<uint8_t>& out) {
  if (uint8_t code = lookup(seq_.substr(1))) scan(out, code);
  seq_.clear();
}

void KeyDecoder::flush(std::deque<uint8_t>& out) {
  if (seq_.empty()) return;
  out.push_back(kEsc);
  seq_.clear();
}

}  // namespace platform
