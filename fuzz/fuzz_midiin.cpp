// Arbitrary bytes as a live MIDI stream through the parser and the echo's message handling,
// with the port scripted in memory. Every channel message is delivered with no more data
// bytes than its kind has (running status makes further values messages of their own), and
// what is echoed is channel messages only, each after its own status byte.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/echo.h"
#include "app/program.h"
#include "ports/midiport.h"

namespace {

// The data bytes of a channel message of the status's kind.
uint16_t datacount(int16_t st) {
  int16_t kind = st & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

class BytesPort : public MidiPort {
 public:
  BytesPort(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint16_t read(uint8_t* buf, uint16_t n) override {
    if (n == 0 || pos_ >= n_) return 0;
    buf[0] = d_[pos_++];
    return 1;
  }
  uint16_t write(const uint8_t* b, uint16_t n) override {
    out.insert(out.end(), b, b + n);
    return n;
  }
  bool done() const { return pos_ >= n_; }
  std::vector<uint8_t> out;

 private:
  const uint8_t* d_;
  size_t n_, pos_ = 0;
};

// Ends the run when the input is used up instead of reading the keyboard.
class FuzzMonitor : public EchoMonitor {
 public:
  int16_t quit() override { return static_cast<BytesPort*>(kr().thePort.get())->done(); }
  void onmessage(int16_t st, uint8_t* d, uint16_t n) override {
    check(st, n);
    EchoMonitor::onmessage(st, d, n);
  }
  void onother(int16_t st, uint8_t*, uint16_t n) override { check(st, n); }

 private:
  static void check(int16_t st, uint16_t n) {
    if (st < 0x80 || st > 0xFF) __builtin_trap();
    if (st < 0xF0 && n > datacount(st)) __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  ScopedProgram program;
  // The first two bytes choose the enabled channels.
  for (int c = 0; c < 16; c++) program->chanenable[c] = ((data[c / 8] >> (c % 8)) & 1) != 0;
  program->initname = (data[0] & 1) ? "init.mid" : nullptr;
  program->thePort = std::make_unique<BytesPort>(data + 2, size - 2);
  FuzzMonitor mon;
  mon.flags = (data[1] & 0x80) ? MidiInParser::allmessages : 0;
  mon.run();
  const std::vector<uint8_t>& out = static_cast<BytesPort*>(program->thePort.get())->out;
  uint16_t got = 0, most = 0;  // data bytes after the last status byte, and its kind's count
  for (uint8_t b : out) {
    if (b >= 0xF0) __builtin_trap();  // system messages are never echoed
    if (b >= 0x80) {
      got = 0;
      most = datacount(b);
    } else if (++got > most) {
      __builtin_trap();
    }
  }
  return 0;
}
