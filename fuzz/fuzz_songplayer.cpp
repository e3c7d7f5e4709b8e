// Arbitrary bytes as a song: when the song link's player takes them, two passes of what it
// plays must be whole messages a MIDI receiver takes (a status, then the data bytes its kind
// has; or F0, data bytes, F7), at times that never go back, and what still sounds at the end
// of a pass must be note offs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/links/songplayer.h"

namespace {

size_t datacount(uint8_t st) { return (st & 0xE0) == 0xC0 ? 1 : 2; }

// Each message of q, which is emptied, whole and on its own.
void checkwire(platform::InQueue& q, bool notesonly) {
  for (; !q.empty(); q.pop()) {
    const platform::MidiMessage m = q.front();
    const uint8_t* b = m.bytes;
    const size_t n = m.length;
    if (n == 0) std::abort();
    const uint8_t st = b[0];
    if (st == 0xF0) {
      if (notesonly || n < 2 || b[n - 1] != 0xF7) std::abort();
      for (size_t i = 1; i + 1 < n; i++)
        if (b[i] >= 0x80) std::abort();
      continue;
    }
    if (st < 0x80 || st >= 0xF0) std::abort();
    if (notesonly && (st & 0xF0) != 0x80) std::abort();
    if (n != 1 + datacount(st)) std::abort();
    for (size_t i = 1; i < n; i++)
      if (b[i] >= 0x80) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> copy(data, data + size);
  FILE* f = fmemopen(copy.data(), copy.size(), "rb");
  if (!f) return 0;
  std::string why;
  if (auto p = platform::SongPlayer::load(f, why)) {
    if (!why.empty()) std::abort();
    for (int pass = 0; pass < 2; pass++) {
      platform::InQueue out;
      int64_t at, last = 0;
      while (p->next(out, at)) {
        if (out.empty() || at < last) std::abort();
        checkwire(out, false);
        last = at;
      }
      if (p->endus() < last) std::abort();
      p->notesoff(out);
      checkwire(out, true);
      if (!p->begin()) std::abort();
    }
  } else if (why.empty()) {
    std::abort();
  }
  std::fclose(f);
  return 0;
}
