// Arbitrary bytes as a live MIDI stream through the parser and the echo's message handling,
// with the port scripted in memory.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/echo.h"
#include "app/program.h"
#include "ports/midiport.h"

namespace {

class BytesPort : public MidiPort {
 public:
  BytesPort(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint16_t read(uint8_t* buf, uint16_t n) override {
    if (n == 0 || pos_ >= n_) return 0;
    buf[0] = d_[pos_++];
    return 1;
  }
  uint16_t write(const uint8_t*, uint16_t n) override { return n; }
  bool done() const { return pos_ >= n_; }

 private:
  const uint8_t* d_;
  size_t n_, pos_ = 0;
};

// Ends the run when the input is used up instead of reading the keyboard.
class FuzzMonitor : public EchoMonitor {
 public:
  int16_t quit() override { return static_cast<BytesPort*>(kr().thePort.get())->done(); }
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
  return 0;
}
