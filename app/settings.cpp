#include "app/settings.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/program.h"
#include "base/scan.h"
#include "files/putfile.h"

namespace {

bool isblank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isdigit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits at *p, advancing past them; 0 without digits. Long numbers clamp to a
// value beyond every range the file uses, so they are reported instead of wrapping into range.
int readnumber(const char*& p) {
  int v = 0;
  if (isdigit(*p)) krbase::scandec(p, v, &p);
  return v;
}

// The text a report shows: every byte outside printable ASCII as \xNN (and the backslash
// doubled, so the escapes read one way), so that a bad file cannot drive the terminal.
std::string printable(const char* s) {
  std::string out;
  for (; *s; s++) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  return out;
}

// One report line, "file: what text", written at once.
void say(const char* file, const char* what, const char* text = "") {
  std::string line = printable(file) + ": " + what + printable(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

// One pass over a file's lines: it counts those that read as settings and those that do not,
// and only when asked puts the settings in force and reports the bad lines, so that the writer
// can judge a file without touching the program or saying anything.
struct Pass {
  const char* file;
  bool apply;
  int good = 0, bad = 0;
  bool binary = false;  // a NUL byte, which no text holds

  // A line that reads as a setting; whether to put it in force.
  bool take() {
    good++;
    return apply;
  }
  int refuse(const char* what, const char* text = "") {
    bad++;
    if (apply) say(file, what, text);
    return 0;
  }
  // Binary, or no line read as a setting though some were there.
  bool notsettings() const { return binary || (good == 0 && bad > 0); }
};

// Up to this many bad lines of a text file of which no line reads are still reported one by
// one, as a mistyped settings file; more are a file of something else, told in one line.
constexpr int kfewbad = 4;

// Reads one line without its line end into buf. 1 for a line; 0 for a line longer than buf
// holds, which is read to its end and dropped as a whole; -1 at the end of the file.
int readline(FILE* f, char* buf, size_t cap, bool& nul) {
  size_t n = 0;
  bool any = false, over = false;
  for (int c; (c = std::getc(f)) != EOF;) {
    any = true;
    if (c == '\n') break;
    if (c == 0) nul = true;
    if (n + 1 < cap)
      buf[n++] = char(c);
    else
      over = true;
  }
  buf[n] = 0;
  return !any ? -1 : over ? 0 : 1;
}

// The file's keys, each spelled here only: MidiSpec=, MSBankN=, LSBankN=, ProgramN= (N the
// channel, 1-16) and KeyLayout=.
namespace key {
constexpr char MidiSpec[] = "MidiSpec", MSBank[] = "MSBank", LSBank[] = "LSBank",
               Program[] = "Program", KeyLayout[] = "KeyLayout";
// The voice keys are told apart by their first six letters, as the program always has
// ("Progra" is taken for Program).
constexpr size_t kVoiceMatch = 6;
}  // namespace key

// The line begins with the key and an equals sign (any case).
bool iskey(const char* line, const char* k) {
  const size_t n = std::strlen(k);
  return strncasecmp(line, k, n) == 0 && line[n] == '=';
}

const char* specname(int16_t spec) { return spec == GS ? "GS" : spec == XG ? "XG" : "GM"; }

// The file's text as writecfg writes it.
std::string cfgtext() {
  const Program& p = kr();
  std::string text;
  char line[32];
  std::snprintf(line, sizeof line, "%s=%s\n", key::MidiSpec, specname(p.midispec));
  text += line;
  for (int c = 0; c < 16; c++) {
    std::snprintf(line, sizeof line, "%s%d=%d\n", key::MSBank, c + 1, p.msbank[c]);
    text += line;
    std::snprintf(line, sizeof line, "%s%d=%d\n", key::LSBank, c + 1, p.lsbank[c]);
    text += line;
    std::snprintf(line, sizeof line, "%s%d=%d\n", key::Program, c + 1, p.program[c]);
    text += line;
  }
  std::snprintf(line, sizeof line, "%s=%d\n", key::KeyLayout, p.keylayout);
  return text + line;
}

int readmidispec(Pass& pass, const char* line) {
  const char* v = line + sizeof key::MidiSpec;  // past the equals sign
  while (isblank(*v)) v++;
  int16_t spec;
  if (strncasecmp(v, "GM", 2) == 0)
    spec = GM;
  else if (strncasecmp(v, "GS", 2) == 0)
    spec = GS;
  else if (strncasecmp(v, "XG", 2) == 0)
    spec = XG;
  else
    return pass.refuse("Unknown MidiSpec ", v);
  if (!pass.take()) return 1;
  Program& p = kr();
  p.sendgm = spec == GM;
  p.sendgs = spec == GS;
  p.sendxg = spec == XG;
  p.midispec = spec;
  resetvoices();
  return 1;
}

int readvoice(Pass& pass, const char* line) {
  Program& pr = kr();
  int16_t* array = (line[0] == 'M' || line[0] == 'm') ? pr.msbank
                   : (line[0] == 'L' || line[0] == 'l') ? pr.lsbank
                                                        : pr.program;
  size_t keylen = std::strlen(array == pr.program ? key::Program : key::MSBank);
  // "Progra" alone is shorter than the key it stands for: do not step past its end.
  const char* p = line + std::min(keylen, std::strlen(line));
  if (*p && !isdigit(*p)) return pass.refuse("No channel specified in ", line);
  int ch = readnumber(p);
  if (ch < 1 || ch > 16) return pass.refuse("Channel must be 1-16 in ", line);
  if (*p != '=') return pass.refuse("'=' expected in ", line);
  p++;
  while (isblank(*p)) p++;
  if (!*p) {
    pass.take();
    return 1;
  }
  int v = isdigit(*p) ? readnumber(p) : -1;
  if (v < 0 || v > 127) return pass.refuse("value 0-127 expected in ", line);
  if (pass.take()) array[ch - 1] = int16_t(v);
  return 1;
}

int readkeylayout(Pass& pass, const char* line) {
  const char* p = line + sizeof key::KeyLayout;  // past the equals sign
  while (isblank(*p)) p++;
  if (!*p) {
    pass.take();
    return 1;
  }
  int v = isdigit(*p) ? readnumber(p) : -1;
  if (v != 0 && v != 1) return pass.refuse("KeyLayout must be 0 or 1");
  if (pass.take()) kr().keylayout = int16_t(v);
  return 1;
}

// Reads f from where it stands to its end; a pass that only judges stops at a NUL byte.
void readlines(FILE* f, Pass& pass) {
  char line[256];
  for (int got; (got = readline(f, line, sizeof line, pass.binary)) >= 0;) {
    if (pass.binary && !pass.apply) return;
    if (got == 0) {
      pass.refuse("Line longer than 255 characters");
      continue;
    }
    trim(line);
    if (!*line) continue;
    if (iskey(line, key::MidiSpec))
      readmidispec(pass, line);
    else if (strncasecmp(line, key::MSBank, key::kVoiceMatch) == 0 ||
             strncasecmp(line, key::LSBank, key::kVoiceMatch) == 0 ||
             strncasecmp(line, key::Program, key::kVoiceMatch) == 0)
      readvoice(pass, line);
    else if (iskey(line, key::KeyLayout))
      readkeylayout(pass, line);
    else
      pass.refuse("Illegal line ", line);
  }
}

// Opens name for reading when it is a regular file, without waiting on anything else (a FIFO
// would hold the open until someone writes it, a device such as /dev/zero never ends). Null
// when it cannot be opened, with errno set; null with errno 0 for one that is no regular file.
FILE* openregular(const char* name) {
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r") : nullptr;
  if (!f) {
    close(fd);
    errno = 0;
  }
  return f;
}

// Puts the rest of from in place as name: 1, or 0 with why.
int copyout(FILE* from, const std::string& name, std::string& why) {
  PutFile out;
  if (!out.begin(name.c_str(), why)) return 0;
  char buf[8192];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, from)) > 0;) {
    if (std::fwrite(buf, 1, n, out.file()) != n) {
      why = std::strerror(errno);
      return 0;
    }
  }
  if (std::ferror(from)) {
    why = std::strerror(errno);
    return 0;
  }
  return out.commit(why);
}

}  // namespace

char* skipblanks(char* s) {
  if (!s) return nullptr;
  while (isblank(*s)) s++;
  return s;
}

void trimright(char* s) {
  if (!s) return;
  for (size_t n = std::strlen(s); n > 0 && isblank(s[n - 1]); n--) s[n - 1] = 0;
}

void trimleft(char* s) {
  if (!s) return;
  char* p = skipblanks(s);
  if (p != s) std::memmove(s, p, std::strlen(p) + 1);
}

void trim(char* s) {
  trimright(s);
  trimleft(s);
}

void resetvoices() {
  Program& p = kr();
  for (int c = 0; c < 16; c++) p.msbank[c] = p.lsbank[c] = p.program[c] = 0;
  if (p.midispec == GS) p.lsbank[9] = 127;
  if (p.midispec == XG) p.msbank[9] = 127;
}

int readcfg(const char* name) {
  if (!name || !*name) return 0;
  FILE* f = openregular(name);
  if (!f) return 0;
  // A first pass tells a settings file from another, which gets one line instead of a report
  // of each of its lines, and of which nothing is taken.
  Pass judge{name, false};
  readlines(f, judge);
  if (judge.binary || (judge.good == 0 && judge.bad > kfewbad)) {
    say(name, "not a settings file; settings not read");
  } else if (judge.good > 0 || judge.bad > 0) {
    std::rewind(f);
    Pass read{name, true};
    readlines(f, read);
  }
  std::fclose(f);
  return 1;
}

int writecfg(const char* name) {
  if (!name || !*name) return 0;
  std::string why;
  // What is there now is judged, not what was read at the start: the run may have been long.
  // A name that is no regular file, or none yet, goes to the files room as it is.
  struct stat st;
  FILE* old = nullptr;
  if (stat(name, &st) == 0 && S_ISREG(st.st_mode)) {
    old = openregular(name);
    if (!old && errno) {  // a file that cannot be judged is not written over
      say(name, "Settings not written: ", std::strerror(errno));
      return 0;
    }
  }
  bool keep = false;
  if (old) {
    Pass judge{name, false};
    readlines(old, judge);
    if (judge.notsettings()) {
      std::fclose(old);
      say(name, "not a settings file; settings not written");
      return 0;
    }
    // Lines it could not read are the user's: kept whole beside the file before it goes.
    keep = judge.bad > 0;
    std::rewind(old);
    if (keep && !copyout(old, std::string(name) + "~", why)) {
      std::fclose(old);
      say(name, "Settings not written: ", (std::string(name) + "~: " + why).c_str());
      return 0;
    }
    std::fclose(old);
  }
  if (!putfile(name, cfgtext(), why)) {
    say(name, "Settings not written: ", why.c_str());
    return 0;
  }
  if (keep) say(name, "lines it could not read are kept in ", (std::string(name) + "~").c_str());
  return 1;
}
