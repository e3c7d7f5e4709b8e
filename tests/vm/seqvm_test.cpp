// keyrelay on a real ALSA sequencer: Debian's kernel booted under QEMU from an initramfs with
// snd-seq-dummy, snd-virmidi, alsa-utils and the keyrelay binary (tests/vm/mkimage). The VM's
// init (tests/vm/init) runs every case in one boot and writes what came out to the serial
// console, which this test reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/livebytes.h"
#include "tests/midi/smfbuild.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

// What the VM said about one case: its files by name, keyrelay's exit status, the steps
// that did not happen.
struct VmCase {
  std::map<std::string, std::string> files;
  int exitcode = -1;
  std::string fails;
};

struct VmRun {
  std::map<std::string, VmCase> cases;
  double boot = -1, done = -1;  // seconds after the kernel started
  std::string fails;            // outside any case
};

// The serial console's lines, as tests/vm/init writes them.
VmRun parselog(const std::string& log) {
  VmRun run;
  VmCase* cur = nullptr;
  std::istringstream in(log);
  std::string line, text, name;
  bool intext = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (intext) {
      if (line == "@@end") {
        if (cur) cur->files[name] = text;
        intext = false;
      } else {
        text += line + "\n";
      }
      continue;
    }
    std::istringstream w(line);
    std::string tag;
    w >> tag;
    if (tag == "@@boot") {
      w >> run.boot;
    } else if (tag == "@@done") {
      w >> run.done;
    } else if (tag == "@@case") {
      w >> name;
      cur = &run.cases[name];
    } else if (tag == "@@fail") {
      (cur ? cur->fails : run.fails) += line.substr(7) + "\n";
    } else if (cur && tag == "@@exit") {
      w >> cur->exitcode;
    } else if (cur && tag == "@@text") {
      w >> name;
      text.clear();
      intext = true;
    } else if (cur && tag == "@@hex") {
      w >> name;
      std::string h, b;
      while (w >> h && h.rfind("@@end", 0) != 0)
        b += char(std::strtol(h.c_str(), nullptr, 16));
      cur->files[name] = b;
    }
  }
  return run;
}

// The MIDI bytes of aseqdump's event lines ("128:0   Note on   0, note 60, velocity 100").
// Its own lines and those about subscriptions are left out; any other line is kept as
// "?line", so that a difference shows it.
std::string seqdumpbytes(const std::string& dump) {
  std::istringstream in(dump);
  std::string line, b;
  while (std::getline(in, line)) {
    if (line.rfind("Waiting for data", 0) == 0 || line.rfind("Source", 0) == 0) continue;
    size_t src = line.find_first_not_of(' ');
    size_t ev = src == std::string::npos ? src : line.find_first_not_of(' ', line.find(' ', src));
    if (ev == std::string::npos) continue;
    std::string rest = line.substr(ev);
    int v[3];
    // The event's kind and all n values its format names.
    auto is = [&](const char* kind, const char* values, int n) {
      size_t len = std::strlen(kind);
      return rest.compare(0, len, kind) == 0 &&
             std::sscanf(rest.c_str() + len, values, &v[0], &v[1], &v[2]) == n;
    };
    if (rest.rfind("Port subscribed", 0) == 0 || rest.rfind("Port unsubscribed", 0) == 0) {
      continue;
    } else if (is("Note on", "%d, note %d, velocity %d", 3)) {
      b += bytes({0x90 | v[0], v[1], v[2]});
    } else if (is("Note off", "%d, note %d, velocity %d", 3)) {
      b += bytes({0x80 | v[0], v[1], v[2]});
    } else if (is("Note off", "%d, note %d", 2)) {
      b += bytes({0x90 | v[0], v[1], 0});  // aseqdump's name for a note on at velocity 0
    } else if (is("Polyphonic aftertouch", "%d, note %d, value %d", 3)) {
      b += bytes({0xA0 | v[0], v[1], v[2]});
    } else if (is("Control change", "%d, controller %d, value %d", 3)) {
      b += bytes({0xB0 | v[0], v[1], v[2]});
    } else if (is("Program change", "%d, program %d", 2)) {
      b += bytes({0xC0 | v[0], v[1]});
    } else if (is("Channel aftertouch", "%d, value %d", 2)) {
      b += bytes({0xD0 | v[0], v[1]});
    } else if (is("Pitch bend", "%d, value %d", 2)) {
      int u = v[1] + 8192;
      b += bytes({0xE0 | v[0], u & 0x7F, u >> 7});
    } else if (rest.rfind("System exclusive", 0) == 0) {
      std::istringstream h(rest.substr(16));
      std::string x;
      while (h >> x) b += char(std::strtol(x.c_str(), nullptr, 16));
    } else {
      b += "?" + line + "\n";
    }
  }
  return b;
}

// The bytes as snd-virmidi hands them to a raw MIDI reader: with running status, which a
// system common message (such as system exclusive) ends.
std::string runningstatus(const std::string& msgs) {
  std::string b;
  int last = 0;
  for (unsigned char c : msgs) {
    if (c >= 0x80 && c < 0xF0) {
      if (c == last) continue;
      last = c;
    } else if (c >= 0xF0 && c < 0xF8) {
      last = 0;
    }
    b += char(c);
  }
  return b;
}

// An executable of that name on PATH, else "".
std::string onpath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string d;
  while (std::getline(dirs, d, ':'))
    if (!d.empty() && access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
  return "";
}

void writefile(const std::string& path, const std::string& b) {
  std::ofstream(path, std::ios::binary) << b;
}

const std::string kGmReset = bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
const std::string kGsReset =
    bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
const std::string kXgReset = bytes({0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7});

// What the cases play, as raw bytes for amidi: running status, bank selects, real-time
// bytes, a system-exclusive message, a note off with velocity, a program change, pitch-bend,
// a second channel, and the All Notes Off that the VM waits for in the echo.
const std::string kPlayedRaw =
    bytes({0x90, 0x3C, 0x64, 0x3E, 0x64, 0xB0, 0x00, 0x05, 0xF8, 0xB0, 0x20, 0x01, 0xB0, 0x07,
           0x64, 0xFE, 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7, 0x80, 0x3C, 0x40,
           0xC3, 0x05, 0xE0, 0x00, 0x40, 0x91, 0x40, 0x40, 0x90, 0x3C, 0x00, 0xB0, 0x7B, 0x00});
const std::string kEchoRaw =
    bytes({0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64, 0xB0, 0x07, 0x64, 0x80, 0x3C, 0x00, 0xC3, 0x05,
           0xE0, 0x00, 0x40, 0x91, 0x40, 0x40, 0x90, 0x3C, 0x00, 0xB0, 0x7B, 0x00});

// The same kinds as a format 0 file for aplaymidi, all at time 0, with a bend up and back.
const Bytes kPlayedMid = smf({{
    0x00, 0x90, 0x3C, 0x64,                                            // note on C4
    0x00, 0x90, 0x3E, 0x64,                                            // note on D4
    0x00, 0xB0, 0x00, 0x05,                                            // bank select MSB
    0x00, 0xB0, 0x20, 0x01,                                            // bank select LSB
    0x00, 0xB0, 0x07, 0x64,                                            // volume
    0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7,  // XG System On
    0x00, 0x80, 0x3C, 0x40,                                            // note off, velocity 64
    0x00, 0xC3, 0x05,                                                  // program 5, channel 4
    0x00, 0xE0, 0x00, 0x60,                                            // bend +4096
    0x00, 0xE0, 0x00, 0x40,                                            // bend centre
    0x00, 0x91, 0x40, 0x40,                                            // note on E4, channel 2
    0x00, 0x90, 0x3C, 0x00,                                            // note on, velocity 0
    0x00, 0xB0, 0x7B, 0x00,                                            // all notes off
    0x00, 0xFF, 0x2F, 0x00,                                            // end of track
}}, 0);
const std::string kEchoMid =
    bytes({0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64, 0xB0, 0x07, 0x64, 0x80, 0x3C, 0x00, 0xC3, 0x05,
           0xE0, 0x00, 0x60, 0xE0, 0x00, 0x40, 0x91, 0x40, 0x40, 0x90, 0x3C, 0x00, 0xB0, 0x7B,
           0x00});

// All Notes Off is echoed but ends no note: D4 and E4 still sound when Esc ends the run.
const std::string kEndNotes = bytes({0x80, 0x3E, 0x00, 0x81, 0x40, 0x00});

TEST(SeqVm, EchoesThroughTheAlsaSequencer) {
#ifndef __x86_64__
  // The guest is a PC with Debian's amd64 kernel, and the keyrelay just built goes into it.
  GTEST_SKIP() << "the VM is an x86-64 PC: a keyrelay built for this machine cannot run in it";
#endif
  std::string qemu = onpath("qemu-system-x86_64");
  if (qemu.empty())
    GTEST_SKIP() << "QEMU cannot run here: qemu-system-x86_64 is not installed "
                    "(scripts/install-deps --test brings it)";

  TempDir d;
  std::string cases = d / "cases";
  ASSERT_EQ(mkdir(cases.c_str(), 0755), 0);
  writefile(cases + "/played.mid", std::string(kPlayedMid.begin(), kPlayedMid.end()));
  writefile(cases + "/played.hex", hex(kPlayedRaw));
  writefile(cases + "/keys", readfile(VM_KEYS));
  chmod((cases + "/keys").c_str(), 0755);

  long long t0 = monotonicms();
  RunOptions mk;
  mk.timeoutms = 600000;  // the first run downloads about 73 MB
  RunResult image =
      runprog(VM_MKIMAGE, {VM_CACHE, KEYRELAY_BIN, VM_INIT, cases, d / "image.cpio"}, mk);
  if (image.exitcode == 77) GTEST_SKIP() << image.err;
  ASSERT_EQ(image.exitcode, 0) << image.err;
  long long t1 = monotonicms();

  // Software emulation unless asked otherwise: a nested /dev/kvm can be there and still
  // hang the guest, and the boot takes seconds under TCG anyway.
  const char* accel = std::getenv("KEYRELAY_VM_ACCEL");
  RunOptions vm;
  vm.timeoutms = 300000;
  RunResult boot = runprog(
      qemu,
      {"-machine", std::string("pc,accel=") + (accel && *accel ? accel : "tcg"), "-m", "512",
       "-smp", "1", "-nodefaults", "-no-user-config", "-display", "none", "-serial", "stdio",
       "-no-reboot", "-kernel", std::string(VM_CACHE) + "/vmlinuz", "-initrd", d / "image.cpio",
       "-append", "console=ttyS0 quiet panic=-1"},
      vm);
  long long t2 = monotonicms();
  ASSERT_EQ(boot.exitcode, 0) << boot.err << boot.out;
  VmRun run = parselog(boot.out);
  std::printf("vm: image %.1f s, boot to init %.1f s, cases done %.1f s after boot, QEMU %.1f s\n",
              (t1 - t0) / 1000.0, run.boot, run.done, (t2 - t1) / 1000.0);
  ASSERT_GE(run.done, 0) << "the VM did not finish its cases:\n" << boot.out << boot.err;
  EXPECT_EQ(run.fails, "");

  struct Expect {
    const char* name;
    const char* file;  // what the far side received
    bool dumped;       // through aseqdump, else raw bytes from amidi
    std::string want;
  } expects[] = {
      // Virtual ports, joined from outside after the start: the set-up arrives first.
      {"virtual", "dump", true, voices() + kEchoMid + kEndNotes},
      // Joined to snd-virmidi at both ends; the set-up of -gm -xg arrives first.
      {"virmidi", "raw", false,
       runningstatus(kGmReset + kXgReset + voices({{9, 127, 0, 0}}) + kEchoRaw + kEndNotes)},
      // Joined to Midi Through and aseqdump; the set-up of -gs arrives first.
      {"through", "dump", true, kGsReset + voices() + kEchoMid + kEndNotes},
      // Joined by the texts that keyrelay --list gave Midi Through and VirMIDI 0-1.
      {"listjoin", "raw", false, runningstatus(voices() + kEchoMid + kEndNotes)},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(run.cases.count(e.name)) << boot.out;
    const VmCase& c = run.cases[e.name];
    EXPECT_EQ(c.fails, "");
    EXPECT_EQ(c.exitcode, 0);
    // One line for each port joined by name at the start, and nothing else.
    std::string err = c.files.count("stderr") ? c.files.at("stderr") : "?", rest;
    int joins = 0;
    std::istringstream lines(err);
    for (std::string l; std::getline(lines, l);)
      if (l.find(": input: joined ") != std::string::npos ||
          l.find(": output: joined ") != std::string::npos)
        joins++;
      else
        rest += l + "\n";
    EXPECT_EQ(rest, "");
    EXPECT_EQ(joins, std::string(e.name) == "virtual" ? 0 : 2) << err;
    EXPECT_EQ(hex(c.files.count("stdout") ? c.files.at("stdout") : "?"), "07");
    std::string got = c.files.count(e.file) ? c.files.at(e.file) : "";
    EXPECT_EQ(hex(e.dumped ? seqdumpbytes(got) : got), hex(e.want)) << (e.dumped ? got : "");
  }

  // keyrelay --list named the kernel's ports and said that there was no JACK server and no
  // serial device; the texts it gave them are what joined them above.
  {
    const VmCase& c = run.cases["list"];
    EXPECT_EQ(c.exitcode, 0);
    EXPECT_EQ(c.files.count("stderr") ? c.files.at("stderr") : "?", "");
    std::string list = c.files.count("list") ? c.files.at("list") : "";
    for (const char* want : {
             "ALSA sequencer (KEYRELAY_MPU=TEXT;",
             "\n  Midi Through:Midi Through Port-0 14:0  both  seq:in=Midi Through:Midi "
             "Through Port-0,out=Midi Through:Midi Through Port-0\n",
             "\n  Virtual Raw MIDI 0-0:VirMIDI 0-0 ",
             "  both  seq:in=Virtual Raw MIDI 0-1:VirMIDI 0-1,out=Virtual Raw MIDI 0-1:VirMIDI "
             "0-1\n",
             "\nno JACK server running\n",
             "\nno serial MIDI devices",
         })
      EXPECT_NE(list.find(want), std::string::npos) << want << "\n" << list;
    EXPECT_EQ(list.find("System:"), std::string::npos) << list;  // Timer, Announce
    std::string link = run.cases["listjoin"].files["link"];
    EXPECT_EQ(link,
              "seq:in=Midi Through:Midi Through Port-0,out=Virtual Raw MIDI 0-1:VirMIDI 0-1\n");
  }

  // The synth that came after the start and the one that came after it went each got the
  // set-up as it stood, then the echoes; the run said so, one line each time.
  {
    SCOPED_TRACE("late");
    ASSERT_TRUE(run.cases.count("late")) << boot.out;
    const VmCase& c = run.cases["late"];
    EXPECT_EQ(c.fails, "");
    EXPECT_EQ(c.exitcode, 0);
    std::string dump1 = c.files.count("dump1") ? c.files.at("dump1") : "";
    std::string dump2 = c.files.count("dump2") ? c.files.at("dump2") : "";
    EXPECT_EQ(hex(seqdumpbytes(dump1)), hex(kGmReset + voices() + kEchoMid)) << dump1;
    // The set-up as it stands when the synth comes back: the program change played on
    // channel 4 (C3 05) is the voice the run shows there now.
    EXPECT_EQ(hex(seqdumpbytes(dump2)), hex(kGmReset + voices({{3, 0, 0, 5}}) + kEchoMid + kEndNotes))
        << dump2;
    const std::string said = "keyrelay: seq:out=aseqdump: output: ";
    std::string err = c.files.count("stderr") ? c.files.at("stderr") : "";
    EXPECT_EQ(std::regex_replace(err, std::regex("aseqdump [0-9]+:0"), "aseqdump C:0"),
              said + "waiting for a port named like \"aseqdump\"\n" + said +
                  "joined aseqdump:aseqdump C:0\n" + said +
                  "aseqdump:aseqdump C:0 went away; waiting for a port named like \"aseqdump\"\n" +
                  said + "joined aseqdump:aseqdump C:0\n");
  }

  // The keyboard that came after the start was joined and echoed; the one that went had its
  // note and its pedal ended, after what it played, and nothing else came.
  {
    SCOPED_TRACE("latekeys");
    const VmCase& c = run.cases["latekeys"];
    EXPECT_EQ(c.fails, "");
    EXPECT_EQ(c.exitcode, 0);
    std::string dump = c.files.count("dump") ? c.files.at("dump") : "";
    EXPECT_EQ(hex(seqdumpbytes(dump)), hex(voices() + kEchoRaw + kEndNotes)) << dump;
    std::string err = c.files.count("stderr") ? c.files.at("stderr") : "";
    EXPECT_NE(err.find("input: waiting for a port named like \"VirMIDI 0-0\"\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("input: joined Virtual Raw MIDI 0-0:VirMIDI 0-0"), std::string::npos) << err;
  }
  {
    SCOPED_TRACE("keysgo");
    const VmCase& c = run.cases["keysgo"];
    EXPECT_EQ(c.fails, "");
    EXPECT_EQ(c.exitcode, 0);
    std::string dump = c.files.count("dump") ? c.files.at("dump") : "";
    EXPECT_EQ(hex(seqdumpbytes(dump)),
              hex(voices() + bytes({0xB0, 0x40, 0x7F, 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00, 0xB0,
                                    0x40, 0x00})))
        << dump;
  }

  // The default link is one client, keyrelay, with the ports in and out and nothing else a
  // patchbay shows.
  std::string ports = run.cases["virtual"].files["ports"];
  EXPECT_NE(ports.find("'keyrelay' [type=user"), std::string::npos) << ports;
  EXPECT_EQ(ports.find("'keyrelay'"), ports.rfind("'keyrelay'")) << ports;
  EXPECT_EQ(ports.find("keyrelay-"), std::string::npos) << ports;
  EXPECT_NE(ports.find("0 'in  "), std::string::npos) << ports;
  EXPECT_NE(ports.find("1 'out "), std::string::npos) << ports;
  EXPECT_EQ(ports.find("announcements"), std::string::npos) << ports;
  // --list while it runs offers none of its ports, and no port of its machinery.
  const std::string runlist = run.cases["virtual"].files["runlist"];
  EXPECT_NE(runlist.find("  Midi Through:Midi Through Port-0 14:0  both"), std::string::npos)
      << runlist;
  EXPECT_EQ(runlist.find("\n  keyrelay"), std::string::npos) << runlist;
}

}  // namespace
