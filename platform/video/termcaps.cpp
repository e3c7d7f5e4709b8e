#include "platform/video/termcaps.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform {
namespace {

// The compiled terminfo format: a header of six little-endian shorts (magic, the sizes of the
// names, the booleans, the numbers, the string offsets, the string table), the names, the
// booleans padded to an even length, then the numbers: shorts under the first magic, 32-bit
// under the second. "colors" is number 13.
constexpr int kMagic16 = 0432, kMagic32 = 01036;
constexpr int kColours = 13;

int fromfile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return -1;
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto word = [&](size_t at) { return at + 2 <= d.size() ? int(int16_t(d[at] | d[at + 1] << 8)) : -1; };
  const int magic = word(0), names = word(2), bools = word(4), numbers = word(6);
  if ((magic != kMagic16 && magic != kMagic32) || names < 0 || bools < 0 || numbers < 0) return -1;
  if (numbers <= kColours) return 0;
  size_t at = 12 + size_t(names) + size_t(bools);
  at += at % 2;
  const size_t width = magic == kMagic32 ? 4 : 2;
  at += width * kColours;
  if (at + width > d.size()) return -1;
  int32_t n = width == 4 ? int32_t(uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 |
                                   uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24)
                         : int16_t(d[at] | d[at + 1] << 8);
  return n < 0 ? 0 : int(n);  // absent or cancelled
}

}  // namespace

bool localeutf8() {
  locale_t l = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (l == locale_t(0)) return false;  // a locale that is not installed is C's
  const char* set = nl_langinfo_l(CODESET, l);
  bool utf8 = set && std::strcmp(set, "UTF-8") == 0;
  freelocale(l);
  return utf8;
}

int terminfocolours(const std::string& term) {
  // A name is one file name: nothing that walks elsewhere.
  if (term.empty() || term.find('/') != std::string::npos || term[0] == '.') return -1;
  std::vector<std::string> dirs;
  if (const char* t = std::getenv("TERMINFO"); t && *t) dirs.push_back(t);
  if (const char* h = std::getenv("HOME"); h && *h) dirs.push_back(std::string(h) + "/.terminfo");
  if (const char* list = std::getenv("TERMINFO_DIRS")) {
    std::string s = list;
    for (size_t from = 0;;) {
      size_t to = s.find(':', from);
      std::string dir = s.substr(from, to - from);
      dirs.push_back(dir.empty() ? "/usr/share/terminfo" : dir);
      if (to == std::string::npos) break;
      from = to + 1;
    }
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) dirs.push_back(d);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", unsigned(uint8_t(term[0])));
  for (const std::string& dir : dirs)
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      int n = fromfile(dir + "/" + sub + "/" + term);
      if (n >= 0) return n;
    }
  return -1;
}

TermCaps environmentcaps() {
  TermCaps caps;
  caps.utf8 = localeutf8();
  const char* term = std::getenv("TERM");
  caps.colour = terminfocolours(term ? term : "") != 0;
  return caps;
}

}  // namespace platform
