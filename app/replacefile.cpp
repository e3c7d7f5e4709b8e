/*
 * Finds the path a rename should replace and creates an exclusively owned temporary in that path's
 * directory, so the rename needs no copying.
 */
#include "app/replacefile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

std::string resolvetarget(const char* name) {
  char buf[PATH_MAX];
  struct stat st;
  // A dangling link fails realpath, so the link's own name is returned.
  if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode) && realpath(name, buf)) return buf;
  return name;
}

int createbeside(const std::string& target, mode_t mode, std::string& name) {
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u", long(getpid()), attempt);
    name = target + suffix;
    // O_EXCL fails on an existing name, even a symbolic link.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;  // a name left by an earlier run: the next one
  }
  // All 100 names were taken; errno is still EEXIST.
  return -1;
}
