// The init-file loader through a scripted port: what it sends and in what order, where it
// waits and how long, what it records of banks, programs and the standard, what it draws.
#include "app/initloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/echo.h"
#include "app/program.h"
#include "platform/console/console.h"
#include "tests/app/screenfixture.h"
#include "tests/midi/smfbuild.h"
#include "tests/support/scriptport.h"

namespace {

using Trace = std::vector<std::string>;

// The loader with its waits noted, where in the output they fell, instead of slept.
class TracedLoader : public InitLoader {
 public:
  TracedLoader(const char* name, const ScriptPort* port) : InitLoader(name), port_(port) {}
  struct Wait {
    size_t at;  // bytes sent before it
    unsigned ms;
  };
  std::vector<Wait> waits;
  std::function<void()> onwait;

 protected:
  void waitms(unsigned ms) override {
    waits.push_back({port_->out.size(), ms});
    if (onwait) onwait();
  }

 private:
  const ScriptPort* port_;
};

std::string hexbyte(uint8_t b) {
  char t[4];
  std::snprintf(t, sizeof t, "%02X", b);
  return t;
}

// The bytes sent, one message a line ("B1 00 08"), with "wait N" where the loader paused.
Trace trace(const Bytes& out, const std::vector<TracedLoader::Wait>& waits) {
  Trace t;
  size_t w = 0;
  for (size_t i = 0; i < out.size(); i++) {
    for (; w < waits.size() && waits[w].at == i; w++)
      t.push_back("wait " + std::to_string(waits[w].ms));
    if ((out[i] >= 0x80 && out[i] != 0xF7) || t.empty() || t.back().starts_with("wait"))
      t.push_back(hexbyte(out[i]));
    else
      t.back() += " " + hexbyte(out[i]);
  }
  for (; w < waits.size(); w++) t.push_back("wait " + std::to_string(waits[w].ms));
  return t;
}

struct Voice {
  int ms, ls, pg;
};
// The 16 voices as sendvoices sends them; channels not named are 0/0/0.
Trace voices(std::initializer_list<std::pair<int, Voice>> set = {}) {
  Voice v[16] = {};
  for (auto& [c, x] : set) v[c] = x;
  Trace t;
  for (int c = 0; c < 16; c++) {
    t.push_back(hexbyte(uint8_t(0xB0 + c)) + " 00 " + hexbyte(uint8_t(v[c].ms)));
    t.push_back(hexbyte(uint8_t(0xB0 + c)) + " 20 " + hexbyte(uint8_t(v[c].ls)));
    t.push_back(hexbyte(uint8_t(0xC0 + c)) + " " + hexbyte(uint8_t(v[c].pg)));
  }
  return t;
}

Trace operator+(Trace a, const Trace& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes varlen(uint32_t v) {
  Bytes b{uint8_t(v & 0x7F)};
  while (v >>= 7) b.insert(b.begin(), uint8_t(0x80 | (v & 0x7F)));
  return b;
}

// One millisecond a tick: division 1000 at a quarter note a second.
const Bytes kTempo1s = {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};
const Bytes kEnd = {0xFF, 0x2F, 0x00};

// A GS song's set-up in two tracks: resets and a parameter in the first, voices, notes and
// controllers in the second, the last controller at 30.0 s and a program change after it.
Bytes setupsong() {
  Bytes t1 = cat({
      {0x00},
      kTempo1s,
      {0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},  // GS Reset
      {0x00, 0xF0, 0x0A, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41,
       0xF7},                                                              // device 0x11
      {0x0A, 0xF0, 0x08, 0x43, 0x13, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},  // 10 ms: XG on, device 3
      {0x64, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0xF7},  // 110 ms: reverb type
      {0x00},
      kEnd,
  });
  Bytes t2 = cat({
      {0x00, 0xB1, 0x00, 0x00},
      {0x00, 0xB1, 0x20, 0x08},
      {0x00, 0xC1, 0x30},  // ch 2 SlowStr
      {0x00, 0xB9, 0x00, 0x7F},
      {0x00, 0xC9, 0x08},  // ch 10 Room
      {0x05, 0x91, 0x3C, 0x64},
      {0x01, 0x3C, 0x00},  // a note, running status: never sent
      {0x0E, 0xA1, 0x3C, 0x10},
      {0x00, 0xD1, 0x20},
      {0x00, 0xE1, 0x00, 0x50},
      {0x00, 0xB1, 0x07, 0x64},  // 20 ms
      varlen(29999 - 20),
      {0xB1, 0x0A, 0x40},        // 29.999 s: still set-up
      {0x01, 0xB1, 0x07, 0x50},  // 30.0 s: the song proper
      {0x64, 0xC1, 0x05},
      {0x00},
      kEnd,
  });
  return smf({t1, t2}, 1, 1000);
}

const Trace kBeforeXg = Trace{"F0 41 10 42 12 40 00 7F 00 41 F7"} + voices() +
                        Trace{"F0 41 11 42 12 40 00 7F 00 41 F7"} + voices() +
                        Trace{"B1 00 00", "B1 20 08", "C1 30", "B9 00 7F", "C9 08"};
const Trace kSong = voices({{1, {0, 8, 0x30}}, {9, {127, 0, 8}}});

class Loader : public ScreenApp {
 protected:
  Loader() : port(new ScriptPort()) { kr().thePort.reset(port); }
  ScriptPort* port;
};

TEST_F(Loader, SendsTheSetUpPacedAndRecordsIt) {
  TempFile f(setupsong());
  TracedLoader l(f.path.c_str(), port);
  EXPECT_EQ(l.readfile(), 1);

  Trace want = kBeforeXg + Trace{"wait 10", "F0 43 13 4C 00 00 7E 00 F7"} + kSong +
               Trace{"A1 3C 10", "D1 20", "E1 00 50", "B1 07 64"} +
               Trace{"wait 25", "F0 43 10 4C 02 01 00 01 F7"} + kSong + Trace{"B1 0A 40"};
  EXPECT_EQ(trace(port->out, l.waits), want);

  Program& p = kr();
  EXPECT_EQ(p.midispec, XG);  // the device-3 XG reset; the one to device 0x11 changed nothing
  EXPECT_EQ((std::vector<int>{p.msbank[1], p.lsbank[1], p.program[1]}),
            (std::vector<int>{0, 8, 0x30}));
  EXPECT_EQ((std::vector<int>{p.msbank[9], p.lsbank[9], p.program[9]}),
            (std::vector<int>{127, 0, 8}));
  EXPECT_EQ(p.program[0], 0);
  EXPECT_EQ(p.program[1], 0x30) << "the program change after 30 s is not played";
  EXPECT_EQ(textat("SlowStr ", 2, rowy(1), 255, 0), "");
  EXPECT_EQ(textat("Room    ", 2, rowy(9), 255, 0), "");
  EXPECT_EQ(textat("init...100%", 100, 100, 255, 0), "");
  EXPECT_EQ(port->calls, std::vector<char>{}) << "the loader neither resets nor opens the port";
}

// Esc at an instant ends the play there: each track with an event at that instant delivers
// one more. Other keys, cursor keys too, are taken and change nothing.
TEST_F(Loader, EscStopsAtTheNextInstantOtherKeysAreDropped) {
  TempFile f(setupsong());
  TracedLoader l(f.path.c_str(), port);
  for (uint8_t k : {uint8_t('K'), uint8_t(0), uint8_t(0x1B)})
    platform::console::pushkey(k);                    // Alt+]
  l.onwait = [] { platform::console::pushkey(27); };  // during the XG reset at 10 ms
  EXPECT_EQ(l.readfile(), 1);

  Trace want =
      kBeforeXg + Trace{"wait 10", "F0 43 13 4C 00 00 7E 00 F7"} + kSong + Trace{"A1 3C 10"};
  EXPECT_EQ(trace(port->out, l.waits), want);
  EXPECT_FALSE(kbhit());
  EXPECT_EQ(textat("init...100%", 100, 100, 255, 0), "");
}

// Two system-exclusive messages at song times a and b: the waits before them.
TEST_F(Loader, PacingWaitsTheSongTimeBetweenMessagesFrom1To25Ms) {
  const struct {
    const char* what;
    uint32_t a, b;  // ticks
    bool halfms;    // two ticks a millisecond, else one
    std::vector<unsigned> waits;
  } cases[] = {
      {"both at tick 0: no wait at all", 0, 0, false, {}},
      {"10 ms apart", 0, 10, false, {10}},
      {"100 ms apart: 25", 0, 100, false, {25}},
      {"25 and 26 ms apart", 25, 51, false, {25, 25}},
      {"the first at 5 ms, the second at the same tick", 5, 5, false, {5}},
      {"a new tick in the same millisecond: 1 ms", 0, 1, true, {1}},
      {"40 s into the song: not bound by the 30 s", 0, 40000, false, {25}},
  };
  const Bytes sx = {0xF0, 0x03, 0x7D, 0x01, 0xF7};
  for (const auto& c : cases) {
    port->out.clear();
    Bytes tempo = c.halfms ? Bytes{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20} : kTempo1s;
    TempFile f(
        smf({cat({{0x00}, tempo, varlen(c.a), sx, varlen(c.b - c.a), sx, {0x00}, kEnd})}, 0, 1000));
    TracedLoader l(f.path.c_str(), port);
    l.readfile();
    std::vector<unsigned> got;
    for (auto& w : l.waits) got.push_back(w.ms);
    EXPECT_EQ(got, c.waits) << c.what;
    EXPECT_EQ(std::count(port->out.begin(), port->out.end(), 0x7D), 2) << c.what;
  }
}

// The reset recognition: which messages switch the standard and to what.
TEST_F(Loader, ResetsSwitchTheStandard) {
  const struct {
    Bytes sysex;  // after the F0
    int16_t spec;
  } cases[] = {
      {{0x7E, 0x7F, 0x09, 0x01, 0xF7}, GM},
      {{0x7E, 0x7F, 0x09, 0x02, 0xF7}, -1},  // GM System Off
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, GS},
      {{0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, -1},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7}, -1},
      {{0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, XG},
      {{0x43, 0x1F, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, XG},
      {{0x43, 0x20, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, -1},  // not a parameter change
      {{0x43, 0x10, 0x4C, 0x00, 0x00, 0x7F, 0x00, 0xF7}, -1},  // XG all parameters reset
  };
  for (const auto& c : cases) {
    kr().midispec = int16_t(7);
    Bytes body = cat({{0x00, 0xF0}, varlen(uint32_t(c.sysex.size())), c.sysex, {0x00}, kEnd});
    TempFile f(smf({body}, 0));
    TracedLoader l(f.path.c_str(), port);
    l.readfile();
    EXPECT_EQ(kr().midispec, c.spec < 0 ? 7 : c.spec)
        << hexbyte(c.sysex[0]) << " " << hexbyte(c.sysex[1]);
  }
  EXPECT_TRUE(isxgreset(8, Bytes{0x43, 0x13, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}.data()));
  EXPECT_FALSE(isxgreset(7, Bytes{0x43, 0x13, 0x4C, 0x00, 0x00, 0x7E, 0x00}.data()));
}

// A file that is missing says nothing; one that is not a MIDI file says why on stderr. Neither
// sends anything.
TEST_F(Loader, UnreadableFilesSendNothing) {
  TempFile garbage(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'});
  const struct {
    std::string path;
    bool says;
  } cases[] = {{"/nonexistent/init.mid", false}, {garbage.path, true}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    {
      TracedLoader l(c.path.c_str(), port);
      EXPECT_EQ(l.readfile(), 0);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.starts_with("error: "), c.says) << c.path << ": " << err;
    EXPECT_TRUE(port->out.empty()) << c.path;
  }
}

// Step 4 of the echo run: the file's set-up, then the screen cleared and the voices it left
// sent again before the port opens; a program change echoed afterwards is not recorded.
TEST_F(Loader, EchoRunPlaysTheInitFileFirst) {
  TempFile f(setupsong());
  kr().initname = f.path.c_str();
  for (bool& e : kr().chanenable) e = true;
  auto* live = new ScriptPort({0xC1, 0x07, 0x90});
  kr().thePort.reset(live);
  echorun();

  Trace want = kBeforeXg + Trace{"F0 43 13 4C 00 00 7E 00 F7"} + kSong +
               Trace{"A1 3C 10", "D1 20", "E1 00 50", "B1 07 64"} +
               Trace{"F0 43 10 4C 02 01 00 01 F7"} + kSong + Trace{"B1 0A 40"} + kSong +
               Trace{"C1 07"};
  EXPECT_EQ(trace(live->out, {}), want);
  EXPECT_EQ(live->calls, (std::vector<char>{'R', 'O', 'C'}));
  EXPECT_EQ(kr().program[1], 0x30);
  EXPECT_EQ(kr().midispec, XG);
}

}  // namespace
