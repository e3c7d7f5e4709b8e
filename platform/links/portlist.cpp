/*
 * Prints the ports a link can join as text, one section per kind of link, with a single line in
 * place of a section whose ports cannot be read or found. printports walks the table of link kinds
 * and calls the listing function each one carries; listseq and listserial gather their lines first
 * and print them through one shared helper. seriallines scans the device directory afresh on each
 * call, and the ports page's offers are built from its lines too.
 */
#include "platform/links/portlist.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/links/seq/seqports.h"
#include "platform/links/synth/synthlink.h"

namespace platform {
namespace {

// Serial devices by the kernel's names: USB-serial adapters and USB modems (ACM), where
// interfaces with a serial MIDI port appear.
constexpr const char* kSerialNames[] = {"ttyUSB", "ttyACM"};

// Entries of dir whose names begin with prefix (all for an empty one), sorted.
std::vector<std::string> entries(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> found;
  DIR* d = opendir(dir.c_str());
  // A directory that is missing or unreadable counts as empty, so a machine without serial/by-id
  // just adds no lines.
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (n.compare(0, prefix.size(), prefix) == 0) found.push_back(n);
  }
  closedir(d);
  // readdir gives no useful order. The sort is by character, so ttyUSB10 comes before ttyUSB2.
  std::sort(found.begin(), found.end());
  return found;
}

void section(std::FILE* to, const char* head, const std::vector<std::string>& lines,
             const char* empty) {
  std::fprintf(to, "%s\n", head);
  if (lines.empty()) std::fprintf(to, "  %s\n", empty);
  for (const std::string& l : lines) std::fprintf(to, "%s\n", l.c_str());
}

void printseq(std::FILE* to, bool jack, const std::string& dev) {
  std::vector<SeqPort> ports;
  std::string why;
  if (!jack) {
    std::string node = dev + "/snd/seq";
    // Tests only that the node exists; one that exists but cannot be opened gets the other message
    // below, with the reason from readalsaports.
    if (access(node.c_str(), F_OK) != 0) {
      std::fprintf(to, "no ALSA sequencer (%s: %s)\n", node.c_str(), std::strerror(errno));
      return;
    }
    if (!readalsaports(ports, why)) {
      std::fprintf(to, "no ALSA sequencer (%s cannot be opened: %s)\n", node.c_str(),
                   why.c_str());
      return;
    }
    section(to,
            "ALSA sequencer (KEYRELAY_MPU=TEXT; in: keyrelay reads from the port, out: it "
            "writes to it; an in= and an out= of two ports go together as seq:in=A,out=B):",
            seqlines(ports, false), "no ports to join");
  } else {
    if (!readjackports(ports, why)) {
      std::fprintf(to, "%s\n", why.c_str());
      return;
    }
    section(to,
            "JACK (KEYRELAY_MPU=TEXT; in: keyrelay reads from the port, out: it writes to it; "
            "seq:jack,in=A,out=B joins two):",
            seqlines(ports, true), "no MIDI ports to join");
  }
}

}  // namespace

// addserial in portoffers.cpp takes these lines apart: two spaces, the shown name, then the last "
// tty:" and the path. Change the layout in both places.
std::vector<std::string> seriallines(const std::string& dev) {
  std::vector<std::string> lines;
  for (const char* kind : kSerialNames)
    for (const std::string& n : entries(dev, kind))
      lines.push_back("  " + dev + "/" + n + "  tty:" + dev + "/" + n);
  // The same devices by names that stay when the device is plugged into another socket.
  std::string byid = dev + "/serial/by-id";
  for (const std::string& n : entries(byid, "")) {
    std::string path = byid + "/" + n;
    char target[256];
    // readlink writes no terminating zero, so one byte is held back for it.
    ssize_t len = readlink(path.c_str(), target, sizeof target - 1);
    std::string shown = path;
    if (len > 0) {
      target[len] = 0;
      // A target of ../../ttyUSB0 is shown as ttyUSB0; an entry that is no link keeps its bare
      // path.
      const char* base = std::strrchr(target, '/');
      shown += std::string(" -> ") + (base ? base + 1 : target);
    }
    lines.push_back("  " + shown + "  tty:" + path);
  }
  return lines;
}

void printports(std::FILE* to, const PortRoots& roots) {
  // A kind without a listing function is skipped.
  for (const LinkKind* k : linkkinds())
    if (k->list) k->list(to, roots);
  listsynth(to);
}

void listseq(std::FILE* to, const PortRoots& roots) {
  printseq(to, false, roots.dev);
  printseq(to, true, roots.dev);
}

void listserial(std::FILE* to, const PortRoots& roots) {
  std::vector<std::string> serial = seriallines(roots.dev);
  if (serial.empty())
    std::fprintf(to, "no serial MIDI devices (%s/ttyUSB*, %s/ttyACM*, %s/serial/by-id)\n",
                 roots.dev.c_str(), roots.dev.c_str(), roots.dev.c_str());
  else
    section(to,
            "Serial lines (COM=1 KEYRELAY_COM1=TEXT, or COM n with its KEYRELAY_COMn; 38400 "
            "bit/s, for a module's host connector):",
            serial, "");
}

}  // namespace platform
