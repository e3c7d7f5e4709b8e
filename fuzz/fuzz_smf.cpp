// Arbitrary bytes as a Standard MIDI File, read with readfile under the option flags that the
// first two bytes choose. The flags' top bit reads the bytes through a file stream instead of
// a memory stream, and the four bits below it shrink that stream's window, so that refills,
// events across window edges and data handed over by file position are all reached by small
// inputs. Every data pointer handed to an event is read over its full length, so that the
// sanitizers see any range that leaves the buffer; every range handed over by position must
// lie inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/smfkit.h"

namespace {

constexpr uint16_t viafile = 0x8000;
constexpr int windowshift = 11;  // bits 11-14: 0 keeps the usual window, else a small one

class Touch : public MidiFile {
 public:
  using MidiFile::MidiFile;
  uint32_t sum = 0;
  // A smaller capacity within the allocated buffer; nothing is loaded yet.
  void shrinkwindow(uint16_t n) {
    if (n < bufsize && bufcount == 0) bufsize = n;
  }
  void error(const char*) override {}
  void warning(const char*) override {}
  void look(const uint8_t* d, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) sum += d[i];
  }
  void at(FILE* f, int32_t pos, int32_t n) {
    // Only a file stream hands data over by position, and only data that the file holds.
    if (!f || f != getf() || pos < 0 || n < 0 || int64_t{pos} + n > midilength()) std::abort();
  }
  void rawmessage(uint8_t, uint16_t n, const uint8_t* d) override { look(d, n); }
  void rawmessageat(uint8_t, FILE* f, int32_t p, int32_t n) override { at(f, p, n); }
  void meta(int16_t, uint16_t n, const uint8_t* d) override { look(d, n); }
  void metaat(int16_t, FILE* f, int32_t p, int32_t n) override { at(f, p, n); }
  void metatext(int16_t, uint16_t n, const char*, const uint8_t* d) override { look(d, n); }
  void sysex(uint16_t n, const uint8_t* d) override { look(d, n); }
  void sysexat(FILE* f, int32_t p, int32_t n) override { at(f, p, n); }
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
  if (options & viafile) {
    FILE* f = n ? fmemopen(block, n, "rb") : nullptr;
    if (f) {
      {
        Touch t(nullptr, f, BS_READ);
        const unsigned sel = options >> windowshift & 0xF;
        if (sel) t.shrinkwindow(static_cast<uint16_t>(16 + (sel - 1) * 37));
        t.options = options;
        t.readfile();
      }
      std::fclose(f);
    }
    std::free(block);
    return 0;
  }
  Touch t(block, static_cast<uint32_t>(n), 1);
  t.options = options;
  t.readfile();
  return 0;
}
