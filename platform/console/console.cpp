#include "platform/console/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/console/keydecoder.h"
#include "platform/machine/machine.h"
#include "platform/machine/say.h"

namespace platform::console {
namespace {

// How long an Esc waits for the rest of an escape sequence before it counts as the Esc key.
constexpr int64_t kLoneEscUs = 30000;

// ---- process-wide: what the signal handlers reach -----------------------------------------
//
// A handler cannot know which machine is in use, and the terminal and the signal dispositions
// belong to the process anyway: the saved terminal settings, the raw-mode flag and the pipe
// that turns a signal into a key stay here, outside any machine.

termios saved;
volatile sig_atomic_t rawmode = 0;
// What the display asked to be written when the terminal is put back; length 0 while none.
char screenreset[256];
volatile sig_atomic_t screenresetlen = 0;

// stderr while the display holds it: the descriptor it was (-1 while not held), the pipe that
// catches it, and what came through, kept in order for when it is given back.
volatile sig_atomic_t savederr = -1;
int catchpipe[2] = {-1, -1};
bool passthrough = false;  // stderr is no terminal: what comes goes on to it at once
constexpr size_t kHeldMax = 65536;
char held[kHeldMax];
volatile sig_atomic_t heldlen = 0;
volatile sig_atomic_t heldlost = 0;  // more came than held takes
std::string heldline;  // the line being gathered for show
constexpr size_t kLongestLine = 1024;
constexpr char kHeldLost[] = "keyrelay: (more came than was kept while the terminal view was up)\n";

void writeall(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

// Async-signal-safe: called from the signal handlers too.
void putbackstderr() {
  int fd = savederr;
  if (fd < 0) return;
  savederr = -1;
  int saved_errno = errno;
  dup2(fd, STDERR_FILENO);
  writeall(STDERR_FILENO, held, size_t(heldlen));
  heldlen = 0;
  if (heldlost) writeall(STDERR_FILENO, kHeldLost, sizeof kHeldLost - 1);
  heldlost = 0;
  // What came since the last look, a crash's own last words among it.
  char buf[4096];
  for (ssize_t n; (n = read(catchpipe[0], buf, sizeof buf)) > 0;) writeall(STDERR_FILENO, buf, size_t(n));
  close(catchpipe[0]);
  close(catchpipe[1]);
  catchpipe[0] = catchpipe[1] = -1;
  close(fd);
  errno = saved_errno;
}

void restoreterminal() {
  // Async-signal-safe: called from the signal handlers too.
  if (size_t n = size_t(screenresetlen)) {
    screenresetlen = 0;
    [[maybe_unused]] ssize_t w = write(STDOUT_FILENO, screenreset, n);
  }
  if (rawmode) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
    rawmode = 0;
  }
  // After the screen is back, so that the lines land on the shell's screen.
  putbackstderr();
}

void enterraw() {
  if (rawmode || tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios t = saved;
  // No line editing and no echo; Ctrl-C still raises SIGINT and output keeps its line ends.
  t.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
  t.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &t) == 0) rawmode = 1;
}

// The self-pipe carries one byte per signal: what it asks for.
constexpr char kEndByte = 1, kResizeByte = 2;
int sigpipe[2] = {-1, -1};
volatile sig_atomic_t signalled = 0;

void tellpipe(char c) {
  int saved_errno = errno;
  [[maybe_unused]] ssize_t r = write(sigpipe[1], &c, 1);
  errno = saved_errno;
}

// How long the exit may take after the first request before it is cut short.
constexpr unsigned kExitSeconds = 5;

void stopnow(int sig) {
  restoreterminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

// The first request ends the run as Esc does; the exit that follows writes the recording and
// the settings, so a second request (what timeout sends the process group, an impatient second
// Ctrl-C) lets it finish. A third, or an exit that takes longer than a few seconds, stops the
// program at once.
void onendsignal(int sig) {
  const sig_atomic_t before = signalled;
  if (before >= 2) return stopnow(sig);
  signalled = before + 1;
  if (before > 0) return;
  tellpipe(kEndByte);
  // From now on the exit's reads and writes go on through a further request.
  struct sigaction sa = {};
  sa.sa_handler = onendsignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  alarm(kExitSeconds);
}

void onexittimeout(int) { stopnow(SIGTERM); }

void onresize(int) { tellpipe(kResizeByte); }

void oncrash(int sig) {
  restoreterminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

// Once per process: dispositions are the process's, and so is the exit handler.
bool installsignals() {
  static bool installed = false;
  if (installed) return sigpipe[0] >= 0;
  installed = true;
  std::atexit(stop);
  if (pipe2(sigpipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa = {};
  sa.sa_handler = onendsignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  sa.sa_handler = onexittimeout;
  sigaction(SIGALRM, &sa, nullptr);
  // A resize interrupts nothing that would not simply go on.
  sa.sa_handler = onresize;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = oncrash;
  sa.sa_flags = SA_RESETHAND;
  for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &sa, nullptr);
  return true;
}

// ---- keys from stdin ----------------------------------------------------------------------

class StdinKeys : public Wakeable, public KeyFeed {
 public:
  explicit StdinKeys(Keyboard& k) : keyboard_(k) {}
  ~StdinKeys() override {
    if (keyboard_.holding == this) keyboard_.holding = nullptr;
  }
  int wakefd() const override { return open_ ? STDIN_FILENO : -1; }
  void onwake(short) override {
    uint8_t buf[256];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      // The end of a piped stdin is not a key; what it left unfinished is.
      decoder_.flush(keyboard_.keys);
      open_ = false;
    } else {
      for (ssize_t i = 0; i < n; i++) decoder_.feed(buf[i], keyboard_.keys);
      lastbyte_ = nowus();
    }
    keyboard_.holding = decoder_.pending() ? this : nullptr;
  }
  void settle() override {
    if (decoder_.pending() && nowus() - lastbyte_ >= kLoneEscUs) decoder_.flush(keyboard_.keys);
    if (!decoder_.pending()) keyboard_.holding = nullptr;
  }
  // A lone Esc is told apart by the time it has waited: the machine is woken to let it go.
  int64_t due() override { return decoder_.pending() ? lastbyte_ + kLoneEscUs : kNever; }
  void begin() { open_ = true; }
  void end() { open_ = false; }

 private:
  Keyboard& keyboard_;
  KeyDecoder decoder_;
  int64_t lastbyte_ = 0;
  bool open_ = false;
};

// A signal that ends the run, as the Esc key, or that tells of a new window size.
class SignalKeys : public Wakeable {
 public:
  explicit SignalKeys(Keyboard& k) : keyboard_(k) {}
  int wakefd() const override { return sigpipe[0]; }
  void onwake(short) override {
    char buf[16];
    bool end = false, resized = false;
    for (ssize_t n; (n = ::read(sigpipe[0], buf, sizeof buf)) > 0;) {
      end |= std::memchr(buf, kEndByte, size_t(n)) != nullptr;
      resized |= std::memchr(buf, kResizeByte, size_t(n)) != nullptr;
    }
    if (end) keyboard_.push(27);
    if (resized && resize) resize();
  }
  std::function<void()> resize;

 private:
  Keyboard& keyboard_;
};

}  // namespace

// The console of one machine, while it is started.
class Terminal {
 public:
  explicit Terminal(Machine& m) : stdinkeys(m.keyboard), signalkeys(m.keyboard) {
    stdinwatch = m.pacer.watch(stdinkeys);
    if (installsignals()) signalwatch = m.pacer.watch(signalkeys);
  }
  StdinKeys stdinkeys;
  SignalKeys signalkeys;
  PaceHandle stdinwatch, signalwatch;
};

void start() {
  Machine& m = machine();
  if (m.console) return;
  m.console = makepart<Terminal>(m);
  bool behind = background(STDIN_FILENO) || background(STDOUT_FILENO) || background(STDERR_FILENO);
  if (behind) {
    // The run goes on: its few lines reach the terminal even under stty tostop, and nothing
    // it does stops it waiting for the foreground.
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    say("started in the background: the terminal is left to the shell; keys go through the "
        "window, if one opens, or end the run with kill %d",
        int(getpid()));
  }
  if (isatty(STDIN_FILENO)) {
    if (behind) return;
    enterraw();
    m.console->stdinkeys.begin();
  } else {
    struct stat st;
    // A pipe or a file of keys; a terminal-less stdin such as /dev/null gives none.
    if (fstat(STDIN_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) ||
                                          S_ISSOCK(st.st_mode)))
      m.console->stdinkeys.begin();
  }
}

void stop() {
  restoreterminal();
  if (Terminal* t = machine().console.get()) t->stdinkeys.end();
}

void pushkey(uint8_t code) { machine().keyboard.push(code); }

void setscreenreset(const char* bytes) {
  // Emptied first, so a signal in between writes either nothing or the whole new text.
  screenresetlen = 0;
  size_t n = bytes ? std::min(std::strlen(bytes), sizeof screenreset) : 0;
  std::memcpy(screenreset, bytes ? bytes : "", n);
  screenresetlen = sig_atomic_t(n);
}

void setresizehook(std::function<void()> hook) {
  if (Terminal* t = machine().console.get()) t->signalkeys.resize = std::move(hook);
}

bool background(int fd) {
  pid_t front = tcgetpgrp(fd);
  return front > 0 && front != getpgrp();
}

int holdstderr() {
  if (savederr >= 0) return catchpipe[0];
  int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return -1;
  // Non-blocking both ways: a library thread never waits on a full pipe, the reader never
  // waits on an empty one.
  if (pipe2(catchpipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  passthrough = !isatty(fd);
  heldlen = 0;
  heldlost = 0;
  heldline.clear();
  savederr = fd;
  if (dup2(catchpipe[1], STDERR_FILENO) < 0) {
    putbackstderr();
    return -1;
  }
  return catchpipe[0];
}

void readstderr(const std::function<void(const std::string& line)>& show) {
  if (savederr < 0) return;
  char buf[4096];
  for (ssize_t n; (n = ::read(catchpipe[0], buf, sizeof buf)) > 0;) {
    size_t len = size_t(n);
    if (passthrough) {
      writeall(savederr, buf, len);
    } else {
      size_t at = size_t(heldlen);
      size_t keep = std::min(len, kHeldMax - at);
      std::memcpy(held + at, buf, keep);
      // Set after the copy: a signal in between writes what was there before.
      heldlen = sig_atomic_t(at + keep);
      if (keep < len) heldlost = 1;
    }
    for (size_t i = 0; i < len; i++) {
      // A line that never ends is shown in parts.
      if (buf[i] != '\n' && heldline.size() < kLongestLine) {
        heldline += buf[i];
        continue;
      }
      if (show) show(heldline);
      heldline.clear();
    }
  }
}

void releasestderr() {
  putbackstderr();
  heldline.clear();
}


}  // namespace platform::console
