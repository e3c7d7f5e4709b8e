// Number scanning as the C library's "%x" and "%d" read the start of a text, but defined for
// any text: leading blanks, a sign, digits up to the first other character; no digits is a
// failure, and a magnitude beyond the range clamps instead of being undefined.
#pragma once

#include <climits>
#include <cstdint>

namespace krbase {
namespace scandetail {

inline const char* skipblanks(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  return p;
}

inline int digit(char c, int base) {
  int d = (c >= '0' && c <= '9')   ? c - '0'
          : (c >= 'a' && c <= 'z') ? c - 'a' + 10
          : (c >= 'A' && c <= 'Z') ? c - 'A' + 10
                                   : 99;
  return d < base ? d : -1;
}

// Reads sign and digits; false without a digit. The magnitude stops growing at limit. With
// end, *end is where the digits stopped.
inline bool scan(const char* text, int base, uint64_t limit, bool& negative, uint64_t& mag,
                 const char** end = nullptr) {
  if (!text) return false;
  const char* p = skipblanks(text);
  negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit(p[2], 16) >= 0) p += 2;
  if (digit(*p, base) < 0) return false;
  mag = 0;
  for (int d; (d = digit(*p, base)) >= 0; p++) {
    mag = mag * uint64_t(base) + uint64_t(d);
    if (mag > limit) mag = limit;
  }
  if (end) *end = p;
  return true;
}

}  // namespace scandetail

// "%x" into an unsigned: an optional 0x prefix, hexadecimal digits; a minus sign negates in
// unsigned arithmetic, as the scan does.
inline bool scanhex(const char* text, unsigned& value) {
  bool neg;
  uint64_t mag;
  if (!scandetail::scan(text, 16, UINT_MAX, neg, mag)) return false;
  value = neg ? unsigned(0u - unsigned(mag)) : unsigned(mag);
  return true;
}

// "%d" into an int, clamped to its range; with end, *end is where the digits stopped.
inline bool scandec(const char* text, int& value, const char** end = nullptr) {
  bool neg;
  uint64_t mag;
  if (!scandetail::scan(text, 10, uint64_t(INT_MAX) + 1, neg, mag, end)) return false;
  if (neg)
    value = mag > uint64_t(INT_MAX) ? INT_MIN : -int(mag);
  else
    value = mag > uint64_t(INT_MAX) ? INT_MAX : int(mag);
  return true;
}

}  // namespace krbase
