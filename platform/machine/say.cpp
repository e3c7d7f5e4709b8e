/*
 * Formats a message into one prefixed line in memory, then writes it straight to the stderr
 * descriptor, resuming after short or interrupted writes and dropping the rest on another error.
 */
#include "platform/machine/say.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace platform {

void say(const char* fmt, ...) {
  std::string line = "keyrelay: ";
  va_list ap, again;
  va_start(ap, fmt);
  // The measuring pass uses up ap, so the formatting pass needs its own copy.
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n > 0) {
    size_t at = line.size();
    // The extra byte takes vsnprintf's terminating NUL, which the newline then replaces: for
    // "abc", 10 grows to 14 and index 13 becomes the line end.
    line.resize(at + size_t(n) + 1);
    std::vsnprintf(line.data() + at, size_t(n) + 1, fmt, again);
    line.back() = '\n';
  } else {
    line += '\n';
  }
  va_end(again);
  // Past stdio: the stream's own buffer could split the line between writes.
  for (size_t at = 0; at < line.size();) {
    ssize_t w = ::write(STDERR_FILENO, line.data() + at, line.size() - at);
    if (w > 0)
      at += size_t(w);
    else if (w < 0 && errno != EINTR)
      break;
  }
}

}  // namespace platform
