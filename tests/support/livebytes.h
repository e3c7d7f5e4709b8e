// MIDI bytes as the live-run helpers carry them (std::string), built and shown as hex.
#pragma once

#include <initializer_list>
#include <string>

inline std::string hex(const std::string& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) {
    if (!s.empty()) s += ' ';
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

inline std::string bytes(std::initializer_list<int> v) {
  std::string b;
  for (int x : v) b += char(x);
  return b;
}

// The voices of the 16 channels as the run sends them: bank MSB, bank LSB and program, with
// the ones given for channels (0-15) that are not 0/0/0.
struct LiveVoice {
  int channel, msb, lsb, program;
};
inline std::string voices(std::initializer_list<LiveVoice> set = {}) {
  std::string b;
  for (int c = 0; c < 16; c++) {
    LiveVoice v{c, 0, 0, 0};
    for (const LiveVoice& s : set)
      if (s.channel == c) v = s;
    b += bytes({0xB0 + c, 0x00, v.msb, 0xB0 + c, 0x20, v.lsb, 0xC0 + c, v.program});
  }
  return b;
}
