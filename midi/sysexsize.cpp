// Measuring a system-exclusive body, in memory or in a file. Neither ever looks past the count
// it is given: the bytes after it belong to someone else.
#include <cstdio>

#include "midi/midiwriter.h"

uint32_t sysexsize(uint32_t count, const uint8_t* data) {
  const bool limited = count != 0;
  if (data[0] == 0xF0) {
    data++;
    if (limited && --count == 0) return 0;  // F0 alone: an empty body, not an unlimited one
  }
  for (uint32_t i = 0; !limited || i < count; i++) {
    if (data[i] == 0xF7) return i + 1;
  }
  return count;
}

int32_t sysexsizeinfile(FILE* f, int32_t position, int32_t count) {
  if (!f || count <= 0 || position < 0) return 0;
  const long saved = std::ftell(f);
  int32_t n = 0;
  if (std::fseek(f, position, SEEK_SET) == 0) {
    int c = std::fgetc(f);
    if (c == 0xF0) c = --count > 0 ? std::fgetc(f) : EOF;
    while (c != EOF) {
      n++;
      if (c == 0xF7 || n >= count) break;
      c = std::fgetc(f);
    }
  }
  if (saved >= 0) std::fseek(f, saved, SEEK_SET);
  return n;
}
