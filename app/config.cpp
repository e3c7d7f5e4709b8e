#include "app/config.h"

#include <strings.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/echo.h"
#include "app/program.h"
#include "app/settings.h"
#include "base/scan.h"
#include "platform/startup.h"

namespace {

const char kUsage[] =
    "usage: keyrelay [-cfg file.cfg][-ch #] [-gm][-xg][-gs] [init.mid]\n"
    "-gm\tsend GM reset sysex\n"
    "-gs\tsend GS reset sysex\n"
    "-xg\tsend XG reset sysex\n"
    "-ch #\techo only on channel # (1-16)\n"
    "-cfg file\tload settings and initial values from file.cfg\n"
    "init.mid\tload programs from midi file init.mid (e.g. xg/gs file)\n";

// What --help adds to the usage above.
const char kHelp[] =
    "--list\tlist the MIDI ports keyrelay could join\n"
    "--help\tshow this help and exit\n"
    "--version\tshow the version and exit\n"
    "\n"
    "Keys while it runs:\n";

// After the keys.
const char kHelpLinks[] =
    "\n"
    "Links (KEYRELAY_MPU, KEYRELAY_SB, KEYRELAY_COMn; the ports: keyrelay --list):\n";

// After the links.
const char kHelpEnvironment[] =
    "\n"
    "Environment:\n";

// Where keyrelay(1) is: installed beside the program or in the system's manual, else in the
// sources.
const char* manualpage() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string beside;
  if (n > 0) {
    exe[n] = 0;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    beside = dir.substr(0, dir.rfind('/')) + "/share/man/man1/keyrelay.1.gz";
  }
  for (const std::string& page :
       {beside, std::string("/usr/share/man/man1/keyrelay.1.gz"),
        std::string("/usr/local/share/man/man1/keyrelay.1.gz")})
    if (!page.empty() && access(page.c_str(), R_OK) == 0) return "man keyrelay";
  return "man -l docs/man/keyrelay.1\n(from the sources; man keyrelay once installed)";
}

// One entry of a list in --help: the name in a column of 22, the text beside it broken at
// blanks to lines of at most 79.
void printwrapped(const char* name, const char* text) {
  constexpr size_t kIndent = 23, kWidth = 79;
  // A name longer than its column has the text on the lines below it.
  if (std::strlen(name) > kIndent - 3)
    std::printf("  %s\n%*s", name, int(kIndent - 1), "");
  else
    std::printf("  %-20s", name);
  size_t col = kIndent - 1;
  for (const char* p = text; *p;) {
    const char* end = std::strchr(p, ' ');
    size_t n = end ? size_t(end - p) : std::strlen(p);
    if (col + 1 + n > kWidth && col > kIndent - 1) {
      std::printf("\n%*s", int(kIndent - 1), "");
      col = kIndent - 1;
    }
    std::printf(" %.*s", int(n), p);
    col += 1 + n;
    p += n;
    while (*p == ' ') p++;
  }
  std::printf("\n");
}

// The Linux-style options that end the program at once: its exit code, or -1 for any other
// argument. Success only when the text reached standard output.
int longoption(const char* a) {
  if (std::strcmp(a, "--help") == 0) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    printkeys(stdout, echokeys());
    std::fputs(kHelpLinks, stdout);
    linkkindhelp(printwrapped);
    std::fputs(kHelpEnvironment, stdout);
    for (const env::Variable& v : env::variables) printwrapped(v.name, v.help);
    std::printf("\nMore in keyrelay(1): %s\n", manualpage());
  } else if (std::strcmp(a, "--version") == 0) {
    std::fputs("keyrelay " KEYRELAY_VERSION "\n", stdout);
  } else if (std::strcmp(a, "--list") == 0) {
    listports(stdout);
  } else {
    return -1;
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// Decimal text to a number as atoi reads it (blanks, a sign, digits up to the first other
// character, 0 without digits), but defined for any text: out-of-range values clamp.
int decimal(const char* s) {
  int v;
  return krbase::scandec(s, v) ? v : 0;
}

}  // namespace

int configure(int argc, char** argv, Config& c) {
  Program& p = kr();
  bool anychannel = false;
  for (bool& e : p.chanenable) e = false;

  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    const char* a = argv[i];
    if (int code = longoption(a); code >= 0) return code;
    if (strncasecmp(a, "-v", 2) == 0) {
      std::printf("keyrelay by the keyrelay developers (%s)\n", __DATE__);
      return 1;
    } else if (strncasecmp(a, "-h", 2) == 0) {
      std::fputs(kUsage, stdout);
      return 1;
    } else if (strncasecmp(a, "-cf", 3) == 0) {
      if (i + 1 < argc) p.cfgname = argv[++i];
    } else if (strncasecmp(a, "-ch", 3) == 0) {
      // Without its number the option itself is named, so the message says what lacks one.
      const char* value = i + 1 < argc ? argv[++i] : a;
      int ch = value == a ? 0 : decimal(value);
      if (ch >= 1 && ch <= 16) {
        p.chanenable[ch - 1] = true;
        anychannel = true;
      } else {
        std::fprintf(stderr, "invalid channel %s\n", value);
      }
    } else if (std::strncmp(a, "-gm", 3) == 0) {
      p.sendgm = true;
    } else if (std::strncmp(a, "-gs", 3) == 0) {
      p.sendgs = true;
    } else if (std::strncmp(a, "-xg", 3) == 0) {
      p.sendxg = true;
    } else {
      std::fprintf(stderr, "invalid option %s\n", a);
    }
  }

  p.midispec = GM;
  resetvoices();
  if (p.cfgname) {
    const bool asked[3] = {p.sendgm, p.sendgs, p.sendxg};
    readcfg(p.cfgname);
    // The settings file's MidiSpec wins over the command line, as it always has; a reset asked
    // for there and not sent is said, so that it does not seem lost.
    static const char* const names[3] = {"GM", "GS", "XG"};
    const bool sent[3] = {p.sendgm, p.sendgs, p.sendxg};
    for (int s = 0; s < 3; s++)
      if (asked[s] && !sent[s])
        std::fprintf(stderr, "%s says MidiSpec=%s; -%s not used\n", p.cfgname,
                     names[p.midispec >= GM && p.midispec <= XG ? p.midispec : GM],
                     s == GM ? "gm" : s == GS ? "gs" : "xg");
  }
  if (i < argc) p.initname = argv[i];
  if (!anychannel)
    for (bool& e : p.chanenable) e = true;
  c.environment = env::Environment::read();
  return -1;
}
