// Arbitrary bytes as what a terminal sends, through the key decoder. The first byte says
// after which bytes the lone-Esc wait runs out, as it would between bursts of input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "platform/console/keydecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t pauses = data[0];
  platform::KeyDecoder d;
  std::deque<uint8_t> out;
  for (size_t i = 1; i < size; i++) {
    d.feed(data[i], out);
    if ((pauses >> (i % 8)) & 1) d.flush(out);
  }
  d.flush(out);
  // Nothing is held after a flush, and no byte gives more than a key's two codes.
  if (d.pending() || out.size() > 2 * size) std::abort();
  return 0;
}
