#include "ports/sbmidiport.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/machine/machine.h"
#include "ports/portsettings.h"
#include "tests/support/scriptdevice.h"

namespace {

using W = std::vector<std::pair<uint16_t, uint8_t>>;

// A DSP scripted at the register level: answers its reset, delivers queued input bytes, and
// takes what is written as commands or as the MIDI byte after a 0x38, as the DSP would.
struct FakeDsp {
  ScriptDevice dev;
  std::deque<uint8_t> in;
  bool answers = true;
  bool busy = false;
  bool stall = false;     // stays busy from the next 0x38 it takes until a reset
  bool midinext = false;  // the next byte written goes out as MIDI
  bool midiin = false;    // MIDI input is on
  std::vector<uint8_t> midi;  // the bytes it sent as MIDI
  uint8_t lastreset = 0;

  FakeDsp() {
    dev.onread = [this](uint16_t off) -> uint8_t {
      switch (off) {
        case 0x0E: return in.empty() ? 0x00 : 0x80;
        case 0x0C: return busy ? 0x80 : 0x00;
        case 0x0A: {
          if (in.empty()) return 0;
          uint8_t b = in.front();
          in.pop_front();
          return b;
        }
      }
      return 0xFF;
    };
    dev.onwrite = [this](uint16_t off, uint8_t v) {
      if (off == 0x06) {
        if (lastreset == 1 && v == 0) {
          midinext = midiin = busy = false;
          if (answers) in.push_back(0xAA);
        }
        lastreset = v;
      } else if (off == 0x0C && midinext) {
        midi.push_back(v);
        midinext = false;
      } else if (off == 0x0C && v == 0x38) {
        midinext = true;
        busy = busy || stall;
        stall = false;
      } else if (off == 0x0C && v == 0x30) {
        midiin = true;
      }
    };
  }
};

TEST(SbMidiPort, EachByteGoesOutAsMidiWriteCommandAndByte) {
  platform::ScopedMachine m;
  FakeDsp dsp;
  auto h = m->bus.attach(0x220, 16, dsp.dev);
  ScopedPortSettings ps;
  SbMidiPort port;
  const uint8_t msg[3] = {0x90, 0x3C, 0x40};
  EXPECT_EQ(port.write(msg, 3), 3);
  EXPECT_EQ(dsp.dev.writes(),
            (W{{0xC, 0x38}, {0xC, 0x90}, {0xC, 0x38}, {0xC, 0x3C}, {0xC, 0x38}, {0xC, 0x40}}));
  dsp.dev.log.clear();
  dsp.busy = true;
  EXPECT_EQ(port.write(msg, 3), 0);
  EXPECT_TRUE(dsp.dev.writes().empty());
  EXPECT_EQ(dsp.dev.reads(0xC), 4095);
}

// A DSP that took the MIDI write command but not its byte would take the next command as the
// byte to send: the port resets it instead, and turns MIDI input back on if it was on.
TEST(SbMidiPort, ByteRefusedAfterTheWriteCommandLeavesTheDspReady) {
  for (bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "opened" : "not opened");
    platform::ScopedMachine m;
    FakeDsp dsp;
    auto h = m->bus.attach(0x220, 16, dsp.dev);
    ScopedPortSettings ps;
    SbMidiPort port;
    if (opened) port.open();
    dsp.stall = true;
    const uint8_t note[3] = {0x90, 0x3C, 0x40};
    EXPECT_EQ(port.write(note, 3), 0);
    dsp.busy = false;
    dsp.in.clear();  // the reset's answer, if it was reset
    const uint8_t prog[2] = {0xC0, 0x05};
    EXPECT_EQ(port.write(prog, 2), 2);
    EXPECT_EQ(dsp.midi, (std::vector<uint8_t>{0xC0, 0x05}));
    EXPECT_EQ(dsp.midiin, opened);
  }
}

TEST(SbMidiPort, ReadReturnsWhatArrivedAfterTheFullWait) {
  platform::ScopedMachine m;
  FakeDsp dsp;
  auto h = m->bus.attach(0x220, 16, dsp.dev);
  ScopedPortSettings ps;
  SbMidiPort port;
  port.open();
  EXPECT_EQ(dsp.dev.writes(), (W{{0xC, 0x30}}));
  dsp.in = {0xF8, 0x90};  // no stop at real-time bytes
  dsp.dev.log.clear();
  uint8_t buf[3] = {};
  EXPECT_EQ(port.read(buf, 3), 2);
  EXPECT_EQ(buf[0], 0xF8);
  EXPECT_EQ(buf[1], 0x90);
  EXPECT_EQ(dsp.dev.reads(0xE), 2 + 512);
}

TEST(SbMidiDetect, BaseFromBlasterAndResetAnswer) {
  struct Case {
    const char* blaster;
    uint16_t base;  // where the probe goes
  } cases[] = {
      {"T6 D1 A240", 0x240}, {"I7 D1", 0x220},     {"A220 I5 D1 H5 P330 T6", 0x220},
      {"a240 A260", 0x260},  {"AZZ I5", 0x220},    {"A", 0x220},
      {"A 280", 0x280},      {"D1A2a0", 0x2A0},    {"", 0x220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("BLASTER=") + c.blaster);
    ScopedEnv env{{"BLASTER", c.blaster}};
    platform::ScopedMachine m;
    FakeDsp dsp;
    auto h = m->bus.attach(c.base, 16, dsp.dev);
    ScopedPortSettings ps;
    auto port = sbmididetect();
    EXPECT_NE(dynamic_cast<SbMidiPort*>(port.get()), nullptr);
    EXPECT_EQ(ps->sbmidi.base, c.base);
    ASSERT_GE(dsp.dev.writes().size(), 2u);
    EXPECT_EQ(dsp.dev.writes()[0], (std::pair<uint16_t, uint8_t>{6, 1}));
    EXPECT_EQ(dsp.dev.writes()[1], (std::pair<uint16_t, uint8_t>{6, 0}));
  }
}

TEST(SbMidiDetect, NothingWithoutBlasterOrAnswer) {
  platform::ScopedMachine m;
  FakeDsp dsp;
  auto h = m->bus.attach(0x220, 16, dsp.dev);
  ScopedPortSettings ps;
  {
    ScopedEnv env{{"BLASTER", nullptr}};
    EXPECT_EQ(sbmididetect(), nullptr);
    EXPECT_TRUE(dsp.dev.log.empty());
  }
  ScopedEnv env{{"BLASTER", "A220"}};
  dsp.answers = false;
  EXPECT_EQ(sbmididetect(), nullptr);
  SbMidiPort port;
  EXPECT_FALSE(port.reset());
}

}  // namespace
