// keyrelay --list without a sequencer: the lines a table of ports gives, whose texts must join
// the very port they stand beside, and the serial lines of a /dev of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/links/linkspec.h"
#include "platform/links/portlist.h"
#include "platform/links/portoffers.h"
#include "platform/links/seq/portmatch.h"
#include "platform/links/seq/seqports.h"
#include "tests/support/runprog.h"

namespace {

using namespace platform;

SeqPort alsa(const char* client, const char* port, int c, int p, bool in, bool out,
             bool own = false) {
  return {alsaportname(client, port, c, p), std::string(client) + ":" + port, in, out, own};
}

// The names a link matches on each side, in the sequencer's order.
std::vector<std::string> sidenames(const std::vector<SeqPort>& ports, bool source) {
  std::vector<std::string> names;
  for (const SeqPort& p : ports)
    if (source ? p.source : p.destination) names.push_back(p.name);
  return names;
}

std::string joined(const std::vector<std::string>& names, const std::string& part) {
  size_t i = matchport(names, part);
  return i < names.size() ? names[i] : "(none)";
}

// Each line's text, read as a link description, joins on each side the port the line names:
// the matcher the link uses takes that port's name first.
void expectjoins(const std::vector<SeqPort>& ports, const std::vector<std::string>& lines,
                 bool jack) {
  std::vector<std::string> in = sidenames(ports, true), out = sidenames(ports, false);
  size_t line = 0;
  for (const SeqPort& p : ports) {
    if (p.own || (!p.source && !p.destination)) continue;
    ASSERT_LT(line, lines.size());
    const std::string& l = lines[line++];
    SCOPED_TRACE(l);
    ASSERT_EQ(l.rfind("  " + p.name + "  ", 0), 0u);
    size_t at = l.rfind("  seq:");
    if (at == std::string::npos) continue;  // a port no text joins
    LinkSpec spec;
    std::string why;
    ASSERT_TRUE(parselink(l.substr(at + 2), spec, why)) << why;
    EXPECT_EQ(spec.jack, jack);
    EXPECT_EQ(p.source, !spec.inport.empty());
    EXPECT_EQ(p.destination, !spec.outport.empty());
    if (p.source) {
      EXPECT_EQ(joined(in, spec.inport), p.name);
    }
    if (p.destination) {
      EXPECT_EQ(joined(out, spec.outport), p.name);
    }
  }
  EXPECT_EQ(line, lines.size());
}

TEST(PortList, AlsaPortsAreNamedByTextsThatJoinThemAlone) {
  std::vector<SeqPort> ports = {
      alsa("Midi Through", "Midi Through Port-0", 14, 0, true, true),
      alsa("Virtual Raw MIDI 1-0", "VirMIDI 1-0", 20, 0, true, true),
      // "UM-ONE MIDI 1" is part of "UM-ONE MIDI 10": the number tells them apart as a source.
      alsa("UM-ONE", "UM-ONE MIDI 1", 24, 0, true, true),
      alsa("UM-ONE", "UM-ONE MIDI 10", 24, 1, true, false),
      // Two keyboards of one make.
      alsa("Keystation", "Keystation MIDI 1", 28, 0, true, false),
      alsa("Keystation", "Keystation MIDI 1", 32, 0, true, false),
      // A comma would end the option: the longest piece without one.
      alsa("Synth, Inc.", "Out", 36, 0, false, true),
      // Like another run's ports, which are listed but not offered.
      alsa("in", "keyrelay", 40, 0, false, true),
      alsa("keyrelay", "out", 41, 0, true, false),
      alsa("keyrelay", "out", 129, 0, true, false, true),
      alsa("keyrelay", "in", 128, 0, false, true, true),
      // Readable but not for subscribers: nothing joins it.
      alsa("Timer", "Timer", 60, 0, false, false),
      // Each text of the first is part of the second's name; it is first to match them.
      alsa("A", "B", 50, 0, true, false),
      alsa("X", "A:B 50:0 copy", 51, 0, true, false),
      // Every text of this one is taken first by the port before it.
      alsa("Z", "P:Q 71:0 extra", 70, 0, true, false),
      alsa("P", "Q", 71, 0, true, false),
  };
  std::vector<std::string> lines = seqlines(ports, false);
  const std::vector<std::string> want = {
      "  Midi Through:Midi Through Port-0 14:0  both  "
      "seq:in=Midi Through:Midi Through Port-0,out=Midi Through:Midi Through Port-0",
      "  Virtual Raw MIDI 1-0:VirMIDI 1-0 20:0  both  "
      "seq:in=Virtual Raw MIDI 1-0:VirMIDI 1-0,out=Virtual Raw MIDI 1-0:VirMIDI 1-0",
      "  UM-ONE:UM-ONE MIDI 1 24:0  both  "
      "seq:in=UM-ONE:UM-ONE MIDI 1 24:0,out=UM-ONE:UM-ONE MIDI 1",
      "  UM-ONE:UM-ONE MIDI 10 24:1  in  seq:in=UM-ONE:UM-ONE MIDI 10",
      "  Keystation:Keystation MIDI 1 28:0  in  seq:in=Keystation:Keystation MIDI 1 28:0",
      "  Keystation:Keystation MIDI 1 32:0  in  seq:in=Keystation:Keystation MIDI 1 32:0",
      "  Synth, Inc.:Out 36:0  out  seq:out= Inc.:Out",
      "  in:keyrelay 40:0  out  seq:out=in:keyrelay",
      "  keyrelay:out 41:0  in  seq:in=keyrelay:out 41:0",
      "  A:B 50:0  in  seq:in=A:B 50:0",
      "  X:A:B 50:0 copy 51:0  in  seq:in=X:A:B 50:0 copy",
      "  Z:P:Q 71:0 extra 70:0  in  seq:in=Z:P:Q 71:0 extra",
      "  P:Q 71:0  in  (no name text joins it)",
  };
  EXPECT_EQ(lines, want);
  expectjoins(ports, lines, false);
}

TEST(PortList, JackPortsAreNamedWhole) {
  std::vector<SeqPort> ports = {
      {"system:midi_capture_1", "", true, false, false},
      {"a2j:Midi Through [14] (capture): Midi Through Port-0", "", true, false, false},
      {"keyrelay-out:keyrelay", "", true, false, true},
      {"fluidsynth:midi_00", "", false, true, false},
      {"keyrelay-in:keyrelay", "", false, true, true},
  };
  std::vector<std::string> lines = seqlines(ports, true);
  const std::vector<std::string> want = {
      "  system:midi_capture_1  in  seq:jack,in=system:midi_capture_1",
      "  a2j:Midi Through [14] (capture): Midi Through Port-0  in  "
      "seq:jack,in=a2j:Midi Through [14] (capture): Midi Through Port-0",
      "  fluidsynth:midi_00  out  seq:jack,out=fluidsynth:midi_00",
  };
  EXPECT_EQ(lines, want);
  expectjoins(ports, lines, true);
}

void touch(const std::string& path) { std::ofstream(path).put('\n'); }

std::string listed(const std::string& dev) {
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  printports(f, PortRoots{dev});
  std::fclose(f);
  std::string text(buf, len);
  free(buf);
  return text;
}

class PortListDev : public ::testing::Test {
 protected:
  // No JACK server answers to this name, whatever else runs on the machine.
  void SetUp() override { setenv("JACK_DEFAULT_SERVER", "keyrelay-nobody", 1); }
  void TearDown() override { unsetenv("JACK_DEFAULT_SERVER"); }
  TempDir d;
};

TEST_F(PortListDev, EveryKindThatIsNotThereHasALine) {
  const std::string list = listed(d.path());
  const std::string kinds = "no ALSA sequencer (" + d / "snd/seq" +
                            ": No such file or directory)\n"
                            "no JACK server running\n"
                            "no serial MIDI devices (" + d / "ttyUSB*, " + d / "ttyACM*, " +
                            d / "serial/by-id)\n";
  EXPECT_EQ(list.substr(0, kinds.size()), kinds);
  // Then the synthesiser, which is there wherever a soundfont is.
  EXPECT_EQ(list.find("The built-in synthesiser (out=synth on any link", kinds.size()),
            kinds.size());
}

TEST_F(PortListDev, SerialDevicesWithTheirStableNames) {
  touch(d / "ttyACM1");
  touch(d / "ttyUSB0");
  touch(d / "ttyS0");  // a PC's own UART: COM's own default, not a device to name
  touch(d / "ttyUSBx");
  ASSERT_EQ(mkdir((d / "serial").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((d / "serial/by-id").c_str(), 0755), 0);
  ASSERT_EQ(symlink("../../ttyACM1", (d / "serial/by-id/usb-Roland_UM-ONE-if00").c_str()), 0);
  EXPECT_EQ(seriallines(d.path()),
            (std::vector<std::string>{
                "  " + d / "ttyUSB0  tty:" + d / "ttyUSB0",
                "  " + d / "ttyUSBx  tty:" + d / "ttyUSBx",
                "  " + d / "ttyACM1  tty:" + d / "ttyACM1",
                "  " + d / "serial/by-id/usb-Roland_UM-ONE-if00 -> ttyACM1  tty:" +
                    d / "serial/by-id/usb-Roland_UM-ONE-if00",
            }));
  std::string text = listed(d.path());
  EXPECT_NE(text.find("\nSerial lines (COM=1 KEYRELAY_COM1=TEXT"), std::string::npos) << text;
  EXPECT_EQ(text.find("no serial"), std::string::npos) << text;
  // What the list offers, a link description reads as that device.
  LinkSpec spec;
  std::string why;
  ASSERT_TRUE(parselink("tty:" + d / "serial/by-id/usb-Roland_UM-ONE-if00", spec, why));
  EXPECT_EQ(spec.path, d / "serial/by-id/usb-Roland_UM-ONE-if00");
}

// The ports page's offers of a serial line and the synthesiser: what each joins, the other
// side kept where the description can keep it, and which the link in use is joined to.
TEST_F(PortListDev, ThePortsPageKeepsTheOtherSideWhereItCan) {
  touch(d / "ttyUSB0");
  const std::string tty = "tty:" + d / "ttyUSB0";
  struct Case {
    std::string current;
    // in serial, out serial, synth: the link each joins, and whether it is joined now
    std::string serialin, serialout, synth;
    bool injoined, outjoined, synthjoined;
  };
  const Case cases[] = {
      {"fifo:in=/a,out=/b", tty, tty, "fifo:in=/a,out=synth", false, false, false},
      {tty, tty, tty, tty + ",out=synth", true, true, false},
      {tty + ",out=synth", tty + ",out=synth", tty, tty + ",out=synth", true, false, true},
      {"seq:jack,in=keys,out=synth", tty + ",out=synth", tty, "seq:jack,in=keys,out=synth",
       false, false, true},
      {"seq:in=keys,out=FLUID", tty, tty, "seq:in=keys,out=synth", false, false, false},
      {"song:demo.mid", tty, tty, "song:demo.mid,out=synth", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    PortRoots roots;
    roots.dev = d.path();
    std::map<std::string, PortOffer> by;
    for (const PortOffer& o : portoffers(c.current, roots))
      if (o.kind == "serial" || o.kind == "synth") by[o.kind + (o.input ? " in" : " out")] = o;
    ASSERT_EQ(by.size(), 3u);
    EXPECT_EQ(by["serial in"].link, c.serialin);
    EXPECT_EQ(by["serial out"].link, c.serialout);
    EXPECT_EQ(by["synth out"].link, c.synth);
    EXPECT_EQ(by["serial in"].joined, c.injoined);
    EXPECT_EQ(by["serial out"].joined, c.outjoined);
    EXPECT_EQ(by["synth out"].joined, c.synthjoined);
    // Every offer is a description the links read.
    for (const auto& [k, o] : by) {
      LinkSpec spec;
      std::string why;
      EXPECT_TRUE(parselink(o.link, spec, why)) << o.link << ": " << why;
    }
  }
  // A description read back into its sides is told as it was.
  for (const char* text : {"seq", "seq:jack", "seq:in=a,out=b", "seq:jack,in=a,out=synth",
                           "fifo:in=/x", "fifo:out=/y", "tty:/dev/ttyUSB0,out=synth", "none"})
    EXPECT_EQ(describe(sidesof(text)), text);
  portoffersdone();
}

}  // namespace
