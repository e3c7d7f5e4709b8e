#include "tests/app/modecalls.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace modecalls {
int umasks = 0;
int fchmoderror = 0;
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
