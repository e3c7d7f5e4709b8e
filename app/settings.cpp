#include "app/settings.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/program.h"
#include "base/scan.h"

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

const char* specname(int16_t spec) { return spec == GS ? "GS" : spec == XG ? "XG" : "GM"; }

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
    std::fprintf(stderr, "%s: Unknown MidiSpec %s\n", file, v);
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
    std::fprintf(stderr, "%s: No channel specified in %s\n", file, line);
    return;
  }
  int ch = readnumber(p);
  if (ch < 1 || ch > 16) {
    std::fprintf(stderr, "%s: Channel must be 1-16 in %s\n", file, line);
    return;
  }
  if (*p != '=') {
    std::fprintf(stderr, "%s: '=' expected in %s\n", file, line);
    return;
  }
  p++;
  while (isblank(*p)) p++;
  if (!*p) return;
  int v = isdigit(*p) ? readnumber(p) : -1;
  if (v < 0 || v > 127) {
    std::fprintf(stderr, "%s: value 0-127 expected in %s\n", file, line);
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
    std::fprintf(stderr, "%s: KeyLayout must be 0 or 1\n", file);
    return;
  }
  kr().keylayout = int16_t(v);
}

// A new file beside target, created with mode less the umask, as any new file is: the
// umask is applied by the kernel, never read or changed here, since it belongs to every
// thread of the process. Gives its descriptor and fills name; -1 when none can be made.
int createbeside(const std::string& target, mode_t mode, std::string& name) {
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u", long(getpid()), attempt);
    name = target + suffix;
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;  // a name left by an earlier run: the next one
  }
  return -1;
}

// The file to replace: the target of a symbolic link, so the link itself survives.
std::string resolvetarget(const char* name) {
  char buf[PATH_MAX];
  struct stat st;
  if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode) && realpath(name, buf)) return buf;
  return name;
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
  FILE* f = std::fopen(name, "r");
  if (!f) return 0;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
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
      std::fprintf(stderr, "%s: Illegal line %s\n", name, line);
  }
  std::fclose(f);
  return 1;
}

int writecfg(const char* name) {
  if (!name || !*name) return 0;
  // Write a new file beside the old one and put it in place only once it is complete, so a
  // full disk or a crash never leaves the settings half written.
  std::string target = resolvetarget(name);
  // A write-protected settings file stays as it is, as it would if it were opened for writing.
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) return 0;
  // A file that replaces another keeps its mode exactly; a new one gets what any new file gets.
  struct stat st;
  bool replaces = stat(target.c_str(), &st) == 0;
  std::string tmp;
  int fd = createbeside(target, replaces ? 0600 : 0666, tmp);
  if (fd < 0) return 0;
  if (replaces && fchmod(fd, st.st_mode & 07777) != 0) {
    close(fd);
    unlink(tmp.c_str());
    return 0;
  }
  FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    unlink(tmp.c_str());
    return 0;
  }
  const Program& p = kr();
  std::fprintf(f, "MidiSpec=%s\n", specname(p.midispec));
  for (int c = 0; c < 16; c++) {
    std::fprintf(f, "MSBank%d=%d\n", c + 1, p.msbank[c]);
    std::fprintf(f, "LSBank%d=%d\n", c + 1, p.lsbank[c]);
    std::fprintf(f, "Program%d=%d\n", c + 1, p.program[c]);
  }
  std::fprintf(f, "KeyLayout=%d\n", p.keylayout);
  bool ok = std::fflush(f) == 0 && !std::ferror(f) && fsync(fileno(f)) == 0;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), target.c_str()) != 0) {
    unlink(tmp.c_str());
    return 0;
  }
  return 1;
}
