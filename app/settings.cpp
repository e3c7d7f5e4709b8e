#include "app/settings.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Reads one line without its line end into buf. 1 for a line; 0 for a line longer than buf
// holds, which is read to its end and dropped as a whole; -1 at the end of the file.
int readline(FILE* f, char* buf, size_t cap) {
  size_t n = 0;
  bool any = false, over = false;
  for (int c; (c = std::getc(f)) != EOF;) {
    any = true;
    if (c == '\n') break;
    if (n + 1 < cap)
      buf[n++] = char(c);
    else
      over = true;
  }
  buf[n] = 0;
  return !any ? -1 : over ? 0 : 1;
}

const char* specname(int16_t spec) { return spec == GS ? "GS" : spec == XG ? "XG" : "GM"; }

// The file's text as writecfg writes it.
std::string cfgtext() {
  const Program& p = kr();
  std::string text;
  char line[32];
  std::snprintf(line, sizeof line, "MidiSpec=%s\n", specname(p.midispec));
  text += line;
  for (int c = 0; c < 16; c++) {
    std::snprintf(line, sizeof line, "MSBank%d=%d\n", c + 1, p.msbank[c]);
    text += line;
    std::snprintf(line, sizeof line, "LSBank%d=%d\n", c + 1, p.lsbank[c]);
    text += line;
    std::snprintf(line, sizeof line, "Program%d=%d\n", c + 1, p.program[c]);
    text += line;
  }
  std::snprintf(line, sizeof line, "KeyLayout=%d\n", p.keylayout);
  return text + line;
}

void readmidispec(const char* file, const char* line) {
  const char* v = line + 9;
  while (isblank(*v)) v++;
  int16_t spec;
  if (strncasecmp(v, "GM", 2) == 0)
    spec = GM;
  else if (strncasecmp(v, "GS", 2) == 0)
    spec = GS;
  else if (strncasecmp(v, "XG", 2) == 0)
    spec = XG;
  else {
    say(file, "Unknown MidiSpec ", v);
    return;
  }
  Program& p = kr();
  p.sendgm = spec == GM;
  p.sendgs = spec == GS;
  p.sendxg = spec == XG;
  p.midispec = spec;
  resetvoices();
}

void readvoice(const char* file, const char* line) {
  Program& pr = kr();
  int16_t* array = (line[0] == 'M' || line[0] == 'm') ? pr.msbank
                   : (line[0] == 'L' || line[0] == 'l') ? pr.lsbank
                                                        : pr.program;
  size_t keylen = array == pr.program ? 7 : 6;
  // "Progra" alone is shorter than the key it stands for: do not step past its end.
  const char* p = line + std::min(keylen, std::strlen(line));
  if (*p && !isdigit(*p)) {
    say(file, "No channel specified in ", line);
    return;
  }
  int ch = readnumber(p);
  if (ch < 1 || ch > 16) {
    say(file, "Channel must be 1-16 in ", line);
    return;
  }
  if (*p != '=') {
    say(file, "'=' expected in ", line);
    return;
  }
  p++;
  while (isblank(*p)) p++;
  if (!*p) return;
  int v = isdigit(*p) ? readnumber(p) : -1;
  if (v < 0 || v > 127) {
    say(file, "value 0-127 expected in ", line);
    return;
  }
  array[ch - 1] = int16_t(v);
}

void readkeylayout(const char* file, const char* line) {
  const char* p = line + 10;
  while (isblank(*p)) p++;
  if (!*p) return;
  int v = isdigit(*p) ? readnumber(p) : -1;
  if (v != 0 && v != 1) {
    say(file, "KeyLayout must be 0 or 1");
    return;
  }
  kr().keylayout = int16_t(v);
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
  // Only a regular file is read: a FIFO would hold the start until someone writes it, and a
  // device such as /dev/zero never ends. The open itself never waits.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r") : nullptr;
  if (!f) {
    close(fd);
    return 0;
  }
  char line[256];
  for (int got; (got = readline(f, line, sizeof line)) >= 0;) {
    if (got == 0) {
      say(name, "Line longer than 255 characters");
      continue;
    }
    trim(line);
    if (!*line) continue;
    if (strncasecmp(line, "MidiSpec=", 9) == 0)
      readmidispec(name, line);
    else if (strncasecmp(line, "MSBank", 6) == 0 || strncasecmp(line, "LSBank", 6) == 0 ||
             strncasecmp(line, "Progra", 6) == 0)
      readvoice(name, line);
    else if (strncasecmp(line, "KeyLayout=", 10) == 0)
      readkeylayout(name, line);
    else
      say(name, "Illegal line ", line);
  }
  std::fclose(f);
  return 1;
}

int writecfg(const char* name) {
  if (!name || !*name) return 0;
  std::string why;
  if (putfile(name, cfgtext(), why)) return 1;
  say(name, "Settings not written: ", why.c_str());
  return 0;
}
