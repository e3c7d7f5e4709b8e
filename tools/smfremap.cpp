// smfremap IN OUT [--map FROM:TO]... [--drop CH]...: copies a Standard MIDI File through
// MidiCopy, moving or leaving out the events of chosen channels. OUT is put in place as
// files/putfile puts every file: replaced only when everything was read and written, so a
// failed run never leaves a broken OUT.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/putfile.h"
#include "midi/smfkit.h"
#include "tools/pausecut.h"

namespace {

const char usage[] =
    "Usage: smfremap [--help] IN OUT [--map FROM:TO]... [--drop CH]...\n"
    "Copies the Standard MIDI File IN to OUT, with the events of channel FROM moved to\n"
    "channel TO (--map) and those of channel CH left out (--drop). Channels are 1-16; the\n"
    "options apply in order, so a later one for the same channel wins. Every other event is\n"
    "copied, at its time, with what the writer changes in its form and not in its meaning:\n"
    "running status where it can be used; a note off of velocity 0 right after a note on\n"
    "written as a note on of velocity 0, and one after anything else as 8n kk 00; a GM, GS\n"
    "or XG reset in its standard form (GS to device 16); a system exclusive up to its first\n"
    "F7; one end of track per track. A split exclusive's packets and F7 escapes are copied\n"
    "as they are; bytes after the last track the header counts are not copied (said once).\n"
    "OUT is replaced only when the whole copy succeeded; IN and OUT may be\n"
    "the same file. A FIFO or a device as OUT is written in place, a symbolic link's target\n"
    "is replaced. A pause of an hour or more, or of 2^24 ticks, is taken for a mistake in\n"
    "IN, after which the reader cannot copy the rest of its track: then OUT is not written.\n"
    "Exit status: 0 when the copy was written, 1 otherwise (OUT is then left as it was).\n";

const char* prog = "smfremap";

// A channel as a user types it, 1-16; -1 for anything else.
int channelarg(const char* s) {
  if (!s || !*s) return -1;
  int v = 0;
  for (const char* p = s; *p; p++) {
    // Testing v before the digit is added keeps it at 169 or less, so a digit string of any length
    // cannot overflow: "170" stops at its third digit. Leading zeros pass, and "05" is channel 5.
    if (*p < '0' || *p > '9' || v > 16) return -1;
    v = v * 10 + (*p - '0');
  }
  // The result counts from 0, so "1" gives 0 and "16" gives 15, while "0" is refused.
  return v >= 1 && v <= 16 ? v - 1 : -1;
}

struct Step {
  int from, to;  // to -1 drops
};

class Copier : public MidiCopy {
 public:
  Copier(const char* name, FILE* f) : MidiCopy(name, f), name(name) {}
  void error(const char* text) override { std::fprintf(stderr, "%s: %s: %s\n", prog, name, text); }
  void warning(const char* text) override {
    std::fprintf(stderr, "%s: %s: warning: %s\n", prog, name, text);
  }
  // The pause is said with what it costs, by trackcut once the track ends.
  void largepause(uint32_t) override {}
  void trackcut(const PauseCut& cut) override {
    saycut(prog, name, cut, "would be lost", "would be lost");
    cutoff = true;
  }

  bool cutoff = false;  // a track could not be copied whole

 private:
  const char* name;
};

class Writer : public MidiWriter {
 public:
  // The stream belongs to the temporary file, so the messages carry the name the user gave for OUT
  // instead.
  Writer(const char* shown, FILE* f) : MidiWriter(nullptr, f), shown(shown) {}
  ~Writer() override { close(); }  // while error is still this class's
  void error(const char* text) override { std::fprintf(stderr, "%s: %s: %s\n", prog, shown, text); }
  void warning(const char* text) override {
    std::fprintf(stderr, "%s: %s: warning: %s\n", prog, shown, text);
  }

 private:
  const char* shown;
};

// fmt may hold up to two %s. printf ignores a surplus argument, so callers with a single text
// leave b out. The constant result lets a caller report and return the exit status in one
// statement.
int fail(const char* fmt, const char* a, const char* b = "") {
  std::fprintf(stderr, "%s: ", prog);
  std::fprintf(stderr, fmt, a, b);
  std::fputc('\n', stderr);
  return 1;
}

int usagefail(const char* fmt, const char* a) {
  fail(fmt, a);
  std::fprintf(stderr, "Try '%s --help'.\n", prog);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> files;
  std::vector<Step> steps;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      std::fputs(usage, stdout);
      return 0;
    }
    std::string opt = a, value;
    bool isoption = opt.size() > 1 && opt[0] == '-';
    if (isoption && opt != "--") {
      size_t eq = opt.find('=');
      if (eq != std::string::npos) {
        value = opt.substr(eq + 1);
        opt.resize(eq);
      } else if (opt == "--map" || opt == "--drop") {
        if (i + 1 >= argc) return usagefail("%s needs a value", opt.c_str());
        value = argv[++i];
      }
      if (opt == "--map") {
        size_t colon = value.find(':');
        int from = colon == std::string::npos ? -1 : channelarg(value.substr(0, colon).c_str());
        int to = colon == std::string::npos ? -1 : channelarg(value.substr(colon + 1).c_str());
        if (from < 0 || to < 0)
          return usagefail("--map takes FROM:TO with channels 1-16, not '%s'", value.c_str());
        steps.push_back({from, to});
      } else if (opt == "--drop") {
        int ch = channelarg(value.c_str());
        if (ch < 0) return usagefail("--drop takes a channel 1-16, not '%s'", value.c_str());
        steps.push_back({ch, -1});
      } else {
        return usagefail("unknown option %s", a);
      }
      continue;
    }
    if (opt == "--") {
      for (i++; i < argc; i++) files.push_back(argv[i]);
      break;
    }
    files.push_back(a);
  }
  if (files.size() != 2)
    return usagefail("%s", files.size() < 2 ? "needs IN and OUT" : "takes only IN and OUT");
  const char* in = files[0];
  const char* out = files[1];

  FILE* src = std::fopen(in, "rb");
  if (!src) return fail("cannot open %s: %s", in, std::strerror(errno));

  PutFile put;
  std::string why;
  bool ok = put.begin(out, why);
  if (!ok) fail("cannot write %s: %s", out, why.c_str());
  if (ok) {
    Copier copy(in, src);
    Writer writer(out, put.file());
    copy.setdest(&writer);
    for (const Step& s : steps) {
      if (s.to < 0) copy.dropchannel(static_cast<int16_t>(s.from));
      else copy.mapchannel(static_cast<int16_t>(s.from), static_cast<int16_t>(s.to));
    }
    const int16_t read = copy.readfile();
    // A file may hold more than its header counts (a second copy of itself, say): not a track
    // of it, so not copied, but not lost without a word.
    if (read && copy.curpos < copy.midilength())
      std::fprintf(stderr, "%s: %s: %ld bytes after its last track (of %u) are not copied\n", prog,
                   in, static_cast<long>(copy.midilength() - copy.curpos), copy.ntracks);
    ok = writer.close() && read && !copy.cutoff;
  }
  std::fclose(src);
  if (ok && !put.commit(why)) {
    fail("%s: write error: %s", out, why.c_str());
    ok = false;
  }
  if (!ok) {
    put.abandon();
    std::fprintf(stderr, "%s: %s left as it was\n", prog, out);
    return 1;
  }
  return 0;
}
