#include "app/savefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Temporaries are named <file>.krtmp.<pid>.<n>: the pid tells one whose writer is gone from
// one another process is still writing.
constexpr char kMark[] = ".krtmp.";

int fail(std::string& why, int err) {
  why = std::strerror(err);
  return 0;
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

void splitpath(const std::string& path, std::string& dir, std::string& base) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

bool writeall(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

std::string tempname(const std::string& target, unsigned attempt) {
  return target + kMark + std::to_string(getpid()) + "." + std::to_string(attempt);
}

// The pid in the name of one of our temporaries for base; 0 when the name is none of ours.
long temppid(const char* entry, const std::string& base) {
  size_t ml = sizeof kMark - 1;
  if (std::strncmp(entry, base.c_str(), base.size()) != 0) return 0;
  const char* p = entry + base.size();
  if (std::strncmp(p, kMark, ml) != 0 || !isdigit(p[ml])) return 0;
  char* end;
  long pid = std::strtol(p + ml, &end, 10);
  if (*end != '.' || !isdigit(end[1])) return 0;
  for (p = end + 1; isdigit(*p); p++) {
  }
  return *p ? 0 : pid;
}

// Removes the temporaries for base that writers killed in the middle of a write left in dir.
void removestale(const std::string& dir, const std::string& base) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    long pid = temppid(e->d_name, base);
    if (pid <= 0) continue;
    bool alive = pid != getpid() && pid <= INT_MAX && (kill(pid_t(pid), 0) == 0 || errno != ESRCH);
    if (!alive) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

// A new named file beside target; its descriptor, or -1 with errno.
int createnamed(const std::string& target, mode_t mode, std::string& name) {
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    name = tempname(target, attempt);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the unnamed file fd a name beside target, from which a rename puts it in place (a
// link cannot replace a file).
bool linknamed(int fd, const std::string& target, std::string& name) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    name = tempname(target, attempt);
    if (linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

// The new content goes into a file without a name where the file system offers one, so a
// kill at any moment before it is complete leaves nothing behind; it gets a name only to be
// renamed over the old file. Elsewhere it is written under a temporary name, and what a
// killed writer left is removed at the next write.
int replace(const std::string& target, const struct stat* old, const std::string& text,
            std::string& why) {
  std::string dir, base;
  splitpath(target, dir, base);
  removestale(dir, base);
  // A file that replaces another keeps its mode exactly; a new one gets what any new file
  // gets from the umask, which is never read or changed here: it belongs to every thread.
  mode_t mode = old ? 0600 : 0666;
  std::string tmp;
  bool unnamed = false;
  int fd = -1;
  if (access("/proc/self/fd", X_OK) == 0) {
    fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    unnamed = fd >= 0;
    // EISDIR from a kernel that does not know the flag, EOPNOTSUPP from a file system.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return fail(why, errno);
  }
  if (fd < 0) fd = createnamed(target, mode, tmp);
  if (fd < 0) return fail(why, errno);
  int err = 0;
  if (old && fchmod(fd, old->st_mode & 07777) != 0)
    err = errno;
  else if (!writeall(fd, text) || fsync(fd) != 0)
    err = errno;
  else if (unnamed && !linknamed(fd, target, tmp))
    err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    if (!tmp.empty()) unlink(tmp.c_str());
    return fail(why, err);
  }
  return 1;
}

// A FIFO or a character device is written as it is: renaming a file over it would replace
// /dev/null for everyone. Anything else that is not a regular file is left alone.
int inplace(const std::string& target, const struct stat& st, const std::string& text,
            std::string& why) {
  if (S_ISDIR(st.st_mode)) return fail(why, EISDIR);
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
    why = "not a regular file";
    return 0;
  }
  // Non-blocking: the exit never waits for a reader of the FIFO or a device that is not ready.
  int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (S_ISFIFO(st.st_mode) && errno == ENXIO) {
      why = "no process reads the FIFO";
      return 0;
    }
    return fail(why, errno);
  }
  struct stat now;
  if (fstat(fd, &now) == 0 && S_ISREG(now.st_mode)) {  // it was replaced meanwhile
    close(fd);
    return replace(target, &now, text, why);
  }
  int err = writeall(fd, text) ? 0 : errno;
  close(fd);
  return err ? fail(why, err) : 1;
}

}  // namespace

std::string resolvetarget(const char* name) {
  char buf[PATH_MAX];
  struct stat st;
  if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode) && realpath(name, buf)) return buf;
  return name;
}

int createbeside(const std::string& target, mode_t mode, std::string& name) {
  std::string dir, base;
  splitpath(target, dir, base);
  removestale(dir, base);
  return createnamed(target, mode, name);
}

int savefile(const char* name, const std::string& text, std::string& why) {
  std::string target = resolvetarget(name);
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(why, errno);
    return replace(target, nullptr, text, why);
  }
  if (!S_ISREG(st.st_mode)) return inplace(target, st, text, why);
  // A write-protected file stays as it is, as it would if it were opened for writing.
  if (access(target.c_str(), W_OK) != 0) return fail(why, errno);
  return replace(target, &st, text, why);
}
