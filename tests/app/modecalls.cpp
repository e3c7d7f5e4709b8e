/*
 * Stands in for three C library calls and enters the kernel through syscall, because calling the
 * same function by name would come straight back here.
 */
#include "tests/app/modecalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace modecalls {
int umasks = 0;
int fchmoderror = 0;
bool notmpfile = false;
}  // namespace modecalls

extern "C" mode_t umask(mode_t mask) noexcept {
  modecalls::umasks++;
  return mode_t(syscall(SYS_umask, mask));
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
  if (modecalls::fchmoderror) {
    errno = modecalls::fchmoderror;
    return -1;
  }
  return int(syscall(SYS_fchmod, fd, mode));
}

extern "C" int open(const char* path, int flags, ...) {
  // O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask must match.
  bool tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
  mode_t mode = 0;
  if ((flags & O_CREAT) || tmpfile) {
    va_list ap;
    va_start(ap, flags);
    // Callers pass a mode only with these flags; reading it otherwise is undefined.
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (modecalls::notmpfile && tmpfile) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return int(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
