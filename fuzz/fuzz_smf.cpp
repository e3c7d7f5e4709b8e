// Arbitrary bytes as a Standard MIDI File on a memory stream, read with readfile under the
// option flags that the first two bytes choose. Every data pointer handed to an event is read
// over its full length, so that the sanitizers see any range that leaves the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "midi/smfkit.h"

namespace {

class Touch : public MidiFile {
 public:
  using MidiFile::MidiFile;
  uint32_t sum = 0;
  void error(const char*) override {}
  void warning(const char*) override {}
  void look(const uint8_t* d, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) sum += d[i];
  }
  void rawmessage(uint8_t, uint16_t n, const uint8_t* d) override { look(d, n); }
  void meta(int16_t, uint16_t n, const uint8_t* d) override { look(d, n); }
  void metatext(int16_t, uint16_t n, const char*, const uint8_t* d) override { look(d, n); }
  void sysex(uint16_t n, const uint8_t* d) override { look(d, n); }
  void deltatime(uint32_t t) override {
    // The clock conversions must hold up under whatever header and tempo the bytes give.
    sum += tickattime(static_cast<uint32_t>(curms) + t, 0);
    sum += tickstoms(t, 500) + mstoticks(t, 500);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size - 2 > 0xFFFF) return 0;
  uint16_t options = static_cast<uint16_t>(data[0] | data[1] << 8);
  size_t n = size - 2;
  // An exact-size copy, so reading one byte past the stream is an ASan error.
  uint8_t* block = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (n) std::memcpy(block, data + 2, n);
  Touch t(block, static_cast<uint32_t>(n), 1);
  t.options = options;
  t.readfile();
  return 0;
}
