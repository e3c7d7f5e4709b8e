// Messages per second through the live parser alone and through the whole echo path
// (parser, channel state, echo writes to a port that takes everything).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/echo.h"
#include "app/program.h"
#include "ports/midiport.h"

namespace {

// A played stream: notes with running status, controllers, pitch-bend runs, clocks.
std::vector<uint8_t> stream(int& messages) {
  std::vector<uint8_t> s;
  messages = 0;
  for (int i = 0; i < 2000; i++) {
    uint8_t ch = uint8_t(i % 16), note = uint8_t(36 + i % 48);
    // The second pair of data bytes has no status byte, so the parser must reuse the first: i = 0
    // gives 0x90, 36, 100, 40, 90. Notes peak at 36 + 47 + 4 = 87, within the 7-bit data range.
    s.insert(s.end(), {uint8_t(0x90 | ch), note, 100, uint8_t(note + 4), 90});  // 2 notes
    s.insert(s.end(), {0xF8});
    s.insert(s.end(), {uint8_t(0xB0 | ch), 7, 100});
    // The low seven bits come first: 0, 0x40 is the centre, 8192, and 0x10, 0x41 is 65 * 128 + 16
    // = 8336.
    s.insert(s.end(), {uint8_t(0xE0 | ch), 0, 0x40, 0x10, 0x41});
    s.insert(s.end(), {uint8_t(0x80 | ch), note, 0, uint8_t(note + 4), 0});  // 2 notes off
    messages += 7;
  }
  return s;
}

// Holds a reference to the stream, not a copy, so the vector must outlive the port.
class MemPort : public MidiPort {
 public:
  explicit MemPort(const std::vector<uint8_t>& in) : in_(in) {}
  uint16_t read(uint8_t* buf, uint16_t n) override {
    if (!n || pos_ >= in_.size()) return 0;
    // One byte per call, however large n is.
    buf[0] = in_[pos_++];
    return 1;
  }
  uint16_t write(const uint8_t*, uint16_t n) override { return n; }
  void rewind() { pos_ = 0; }
  bool done() const { return pos_ >= in_.size(); }

 private:
  const std::vector<uint8_t>& in_;
  size_t pos_ = 0;
};

class BenchMonitor : public EchoMonitor {
 public:
  // The cast is unchecked: thePort must hold a MemPort before a run starts.
  int16_t quit() override { return static_cast<MemPort*>(kr().thePort.get())->done(); }
};

// The parser alone, counting messages.
class Counter : public MidiInParser {
 public:
  explicit Counter(const std::vector<uint8_t>& in) : in_(in) { flags |= allmessages; }
  int16_t nextbyte() override {
    // Bytes from the base class go first; -1 means none are left, distinct from the byte values 0
    // to 255.
    int16_t b = MidiInParser::nextbyte();
    if (b >= 0) return b;
    return pos_ < in_.size() ? in_[pos_++] : -1;
  }
  void onmessage(int16_t, uint8_t*, uint16_t) override { count++; }
  size_t pos_ = 0;
  long count = 0;

 private:
  const std::vector<uint8_t>& in_;
};

void BM_Parser(benchmark::State& state) {
  int msgs;
  auto s = stream(msgs);
  for (auto _ : state) {
    // A new parser for each pass starts at position 0 with a zero count.
    Counter c(s);
    c.run();
    benchmark::DoNotOptimize(c.count);
  }
  state.SetItemsProcessed(state.iterations() * msgs);
  // Each of the 2000 rounds adds 19 bytes, so a pass is 38000 bytes.
  state.SetBytesProcessed(state.iterations() * int64_t(s.size()));
}
BENCHMARK(BM_Parser);

void BM_EchoPath(benchmark::State& state) {
  int msgs;
  auto s = stream(msgs);
  ScopedProgram program;
  for (bool& e : program->chanenable) e = true;
  auto* port = new MemPort(s);
  // thePort takes ownership; the raw pointer stays only for rewinding. s is declared before
  // program and so outlives the port.
  program->thePort.reset(port);
  for (auto _ : state) {
    // Without this, done() would still be true from the previous pass and quit() would report the
    // end at once.
    port->rewind();
    BenchMonitor mon;
    mon.flags |= MidiInParser::allmessages;
    mon.run();
  }
  state.SetItemsProcessed(state.iterations() * msgs);
  state.SetBytesProcessed(state.iterations() * int64_t(s.size()));
}
BENCHMARK(BM_EchoPath);

}  // namespace
