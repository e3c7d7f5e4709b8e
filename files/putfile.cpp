#include "files/putfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Temporaries are named <file>.krtmp.<pid>.<n>: the pid tells one whose writer is gone from
// one another process is still writing.
constexpr char kMark[] = ".krtmp.";
constexpr unsigned kAttempts = 100;
// How long a FIFO's reader or a device may take nothing before the write gives up on it.
constexpr int kStallMs = 2000;
constexpr char kStalled[] = "the reader takes nothing";
constexpr size_t kChunk = 8192;

int fail(std::string& why, int err) {
  why = std::strerror(err);
  return 0;
}

int fail(std::string& why, const char* text) {
  why = text;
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

// The file a name stands for: the end of its chain of symbolic links, which need not exist
// yet, so that the links themselves survive.
std::string resolvetarget(const char* name) {
  std::string path = name;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return path;
    std::string link(buf, size_t(n));
    if (link[0] == '/') {
      path = link;
    } else {
      std::string dir, base;
      splitpath(path, dir, base);
      path = dir + "/" + link;
    }
  }
  return path;  // the stat that follows says ELOOP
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
  for (unsigned attempt = 0; attempt < kAttempts; attempt++) {
    name = tempname(target, attempt);
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  name.clear();
  return -1;
}

// Gives the unnamed file fd a name beside target, from which a rename puts it in place (a
// link cannot replace a file).
bool linknamed(int fd, const std::string& target, std::string& name) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  for (unsigned attempt = 0; attempt < kAttempts; attempt++) {
    name = tempname(target, attempt);
    if (linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

// A file that outgrows the file-size limit is then a write error, as a full disk is, instead
// of the end of the program in the middle of the write.
void fsizeaserror() {
  struct sigaction sa;
  if (sigaction(SIGXFSZ, nullptr, &sa) == 0 && !(sa.sa_flags & SA_SIGINFO) &&
      sa.sa_handler == SIG_DFL)
    signal(SIGXFSZ, SIG_IGN);
}

// Writes n bytes to the non-blocking fd, waiting a bounded time for room; 0, or errno, or -1
// when the reader took nothing for too long. A reader that went away is EPIPE, not SIGPIPE.
int writeall(int fd, const char* p, size_t n) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  int err = 0;
  while (n && !err) {
    ssize_t w = write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= size_t(w);
    } else if (w == 0) {
      err = EIO;
    } else if (errno == EAGAIN) {
      pollfd pf{fd, POLLOUT, 0};
      int r = poll(&pf, 1, kStallMs);
      if (r == 0) err = -1;
      if (r < 0 && errno != EINTR) err = errno;
    } else if (errno != EINTR) {
      err = errno;
    }
  }
  if (err == EPIPE && !sigismember(&old, SIGPIPE)) {
    sigset_t pending;
    timespec now = {};
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE))
      sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return err;
}

// The scratch file's content to the FIFO or device fd; 0, or as writeall.
int copyto(FILE* from, int fd) {
  if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) return errno;
  char buf[kChunk];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, from)) > 0;)
    if (int err = writeall(fd, buf, n)) return err;
  return std::ferror(from) ? EIO : 0;
}

}  // namespace

PutFile::~PutFile() { abandon(); }

int PutFile::begin(const char* name, std::string& why) {
  abandon();
  if (!name || !*name) return fail(why, ENOENT);
  target_ = resolvetarget(name);
  struct stat st;
  if (stat(target_.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(why, errno);
    return beginreplace(nullptr, why);
  }
  if (S_ISDIR(st.st_mode)) return fail(why, EISDIR);
  if (S_ISREG(st.st_mode)) {
    // A write-protected file stays as it is, as it would if it were opened for writing.
    if (access(target_.c_str(), W_OK) != 0) return fail(why, errno);
    return beginreplace(&st, why);
  }
  // A FIFO or a character device is written as it is: renaming a file over it would replace
  // /dev/null for everyone. Anything else that is not a regular file is left alone.
  if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) return fail(why, "not a regular file");
  // Non-blocking: nothing waits for a reader of the FIFO or a device that is not ready.
  int fd = open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (S_ISFIFO(st.st_mode) && errno == ENXIO) return fail(why, "no process reads the FIFO");
    return fail(why, errno);
  }
  struct stat now;
  if (fstat(fd, &now) != 0) {
    int err = errno;
    close(fd);
    return fail(why, err);
  }
  if (S_ISREG(now.st_mode)) {  // it was replaced meanwhile
    close(fd);
    return beginreplace(&now, why);
  }
  if (!S_ISFIFO(now.st_mode) && !S_ISCHR(now.st_mode)) {
    close(fd);
    return fail(why, "not a regular file");
  }
  // The writers seek back (a MIDI file's track lengths), which a FIFO cannot.
  file_ = std::tmpfile();
  if (!file_) {
    int err = errno;
    close(fd);
    return fail(why, err);
  }
  device_ = fd;
  return 1;
}

// The new content goes into a file without a name where the file system offers one, so a
// kill at any moment before it is complete leaves nothing behind; it gets a name only to be
// renamed over the old file. Elsewhere it is written under a temporary name, and what a
// killed writer left is removed at the next write.
int PutFile::beginreplace(const struct stat* old, std::string& why) {
  std::string dir, base;
  splitpath(target_, dir, base);
  removestale(dir, base);
  fsizeaserror();
  // A file that replaces another keeps its mode exactly; a new one gets what any new file
  // gets from the umask, which is never read or changed here: it belongs to every thread.
  mode_t mode = old ? 0600 : 0666;
  int fd = -1;
  if (access("/proc/self/fd", X_OK) == 0) {
    fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    // EISDIR from a kernel that does not know the flag, EOPNOTSUPP from a file system.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return fail(why, errno);
  }
  unnamed_ = fd >= 0;
  if (fd < 0) fd = createnamed(target_, mode, tmp_);
  if (fd < 0) return fail(why, errno);
  if (old && fchmod(fd, old->st_mode & 07777) != 0) {
    int err = errno;
    close(fd);
    abandon();
    return fail(why, err);
  }
  file_ = fdopen(fd, "w+b");
  if (!file_) {
    int err = errno;
    close(fd);
    abandon();
    return fail(why, err);
  }
  return 1;
}

int PutFile::commit(std::string& why) {
  if (!file_) return fail(why, EBADF);
  int err = 0;
  const char* text = nullptr;
  if (device_ >= 0) {
    err = copyto(file_, device_);
    if (err < 0) text = kStalled;
    if (close(device_) != 0 && !err) err = errno;
    device_ = -1;
    std::fclose(file_);
    file_ = nullptr;
  } else {
    // The bytes on the disk before the name moves, so that the target is never a torn file.
    if (std::fflush(file_) != 0 || fsync(fileno(file_)) != 0)
      err = errno;
    else if (unnamed_ && !linknamed(fileno(file_), target_, tmp_))
      err = errno;
    if (std::fclose(file_) != 0 && !err) err = errno;
    file_ = nullptr;
    if (!err && rename(tmp_.c_str(), target_.c_str()) != 0) err = errno;
    if (!err) tmp_.clear();
  }
  abandon();
  if (text) return fail(why, text);
  return err ? fail(why, err) : 1;
}

void PutFile::abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (device_ >= 0) close(device_);
  device_ = -1;
  if (!tmp_.empty()) unlink(tmp_.c_str());
  tmp_.clear();
  unnamed_ = false;
}

int putfile(const char* name, const std::string& text, std::string& why) {
  PutFile out;
  if (!out.begin(name, why)) return 0;
  if (std::fwrite(text.data(), 1, text.size(), out.file()) != text.size()) return fail(why, errno);
  return out.commit(why);
}
