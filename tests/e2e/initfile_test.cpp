// The init file through the real binary and a FIFO link: its set-up on the wire before the
// voices, and the voices and standard it leaves in the settings file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/livebytes.h"
#include "tests/midi/smfbuild.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

// An XG song's first bars, a millisecond a tick: XG System On, a voice on channel 2 and the
// drum kit on 10, a note, a reverb type 20 ms in, and the song proper at 30 s.
Bytes xgsong() {
  return smf(
      {cat({
          {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},
          {0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
          {0x00, 0xB1, 0x20, 0x08, 0x00, 0xC1, 0x30, 0x00, 0xB9, 0x00, 0x7F, 0x00, 0xC9, 0x08},
          {0x05, 0x91, 0x3C, 0x64},
          {0x0F, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0xF7},
          {0x81, 0xEA, 0x1C, 0xB1, 0x07, 0x50},  // 29980 ticks later: 30.0 s
          {0x00, 0xFF, 0x2F, 0x00},
      })},
      0, 1000);
}

void writebytes(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(InitFile, SetUpOnTheWireBeforeTheVoices) {
  const std::string song = voices({{1, 0, 8, 0x30}, {9, 127, 0, 8}});
  const struct {
    const char* what;
    Bytes file;  // none: no file at all
    std::string wire;
    const char* err;
    const char* spec;
  } cases[] = {
      {"an XG set-up", xgsong(),
       bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}) + voices() +
           bytes({0xB1, 0x20, 0x08, 0xC1, 0x30, 0xB9, 0x00, 0x7F, 0xC9, 0x08}) +
           bytes({0xF0, 0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0xF7}) + song + song,
       "", "MidiSpec=XG"},
      {"a missing file", {}, voices(),
       "keyrelay: init.mid: No such file or directory; the init file is not played\n",
       "MidiSpec=GM"},
      {"a file that is not MIDI",
       {'n', 'o', 't', ' ', 'M', 'I', 'D', 'I', '\n'},
       voices(),
       "keyrelay: init.mid: not a MIDI file (missing midi header MThd); the init file is not "
       "played\n",
       "MidiSpec=GM"},
      {"a header without its track",
       {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60},
       voices(),
       "keyrelay: init.mid: unexpected end of file\n",  // once: what follows from it is not said
       "MidiSpec=GM"},
      {"more tracks than the loader plays",
       {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0x01, 0x00, 0, 0x60},
       voices(),
       "keyrelay: init.mid: more than 255 tracks; the init file is not played\n",
       "MidiSpec=GM"},
  };
  for (const auto& c : cases) {
    TempDir d;
    if (!c.file.empty()) writebytes(d / "init.mid", c.file);
    FifoPeer peer(d);
    LiveRun run({"init.mid"}, {{"KEYRELAY_MPU", peer.spec()}}, d.path());
    ASSERT_TRUE(run.waitready()) << c.what << ": " << readfile(d / "stderr");
    EXPECT_EQ(hex(readbytes(peer.fromkr, c.wire.size())), hex(c.wire)) << c.what;
    // Echoing once the set-up is done; a program change is echoed, not recorded.
    std::string echo = peer.roundtrip(bytes({0xC1, 0x07, 0x90, 0x3C, 0x64}), 5);
    EXPECT_EQ(hex(echo), hex(bytes({0xC1, 0x07, 0x90, 0x3C, 0x64}))) << c.what;
    run.type("\x1b");
    EXPECT_EQ(run.wait(), 0) << c.what;
    EXPECT_EQ(readfile(d / "stderr"), c.err) << c.what;
    std::string cfg = readfile(d / "keyrelay.cfg");
    EXPECT_NE(cfg.find(std::string(c.spec) + "\n"), std::string::npos) << c.what << "\n" << cfg;
    if (!c.file.empty() && c.err[0] == 0) {
      for (const char* line : {"LSBank2=8\n", "Program2=48\n", "MSBank10=127\n", "Program10=8\n"})
        EXPECT_NE(cfg.find(line), std::string::npos) << c.what << ": " << line;
    }
  }
}

}  // namespace
