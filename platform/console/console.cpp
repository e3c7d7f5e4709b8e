#include "platform/console/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>

#include "platform/console/keydecoder.h"
#include "platform/machine/pacer.h"

namespace platform::console {
namespace {

// A key test that finds nothing is charged like a status read that finds nothing, so a run
// that only waits for keys sleeps in poll() instead of spinning.
constexpr unsigned kKeyTestUs = 1;

// How long an Esc waits for the rest of an escape sequence before it counts as the Esc key.
constexpr int64_t kLoneEscUs = 30000;

std::deque<uint8_t> keys;

// ---- the terminal -------------------------------------------------------------------------

termios saved;
volatile sig_atomic_t rawmode = 0;

void restoreterminal() {
  // Async-signal-safe: called from the signal handlers too.
  if (rawmode) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
    rawmode = 0;
  }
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

// ---- keys from stdin ----------------------------------------------------------------------

class StdinKeys : public Wakeable {
 public:
  int wakefd() const override { return open_ ? STDIN_FILENO : -1; }
  void onwake(short) override {
    uint8_t buf[256];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      // The end of a piped stdin is not a key; what it left unfinished is.
      decoder_.flush(keys);
      open_ = false;
      return;
    }
    for (ssize_t i = 0; i < n; i++) decoder_.feed(buf[i], keys);
    lastbyte_ = nowus();
  }
  void settle() {
    if (decoder_.pending() && nowus() - lastbyte_ >= kLoneEscUs) decoder_.flush(keys);
  }
  void begin() { open_ = true; }
  void end() { open_ = false; }

 private:
  KeyDecoder decoder_;
  int64_t lastbyte_ = 0;
  bool open_ = false;
};

StdinKeys stdinkeys;
PaceHandle stdinwatch;

// ---- signals ------------------------------------------------------------------------------

int sigpipe[2] = {-1, -1};
volatile sig_atomic_t signalled = 0;

void onendsignal(int sig) {
  if (signalled) {
    // A second request: the program did not stop in time, so stop it now.
    restoreterminal();
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  signalled = 1;
  int saved_errno = errno;
  char c = 1;
  [[maybe_unused]] ssize_t r = write(sigpipe[1], &c, 1);
  errno = saved_errno;
}

void oncrash(int sig) {
  restoreterminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

class SignalKeys : public Wakeable {
 public:
  int wakefd() const override { return sigpipe[0]; }
  void onwake(short) override {
    char buf[16];
    while (::read(sigpipe[0], buf, sizeof buf) > 0) {
    }
    keys.push_back(27);
  }
};

SignalKeys signalkeys;
PaceHandle signalwatch;
bool started = false;

void installsignals() {
  if (pipe2(sigpipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa = {};
  sa.sa_handler = onendsignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
  sa.sa_handler = oncrash;
  sa.sa_flags = SA_RESETHAND;
  for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(s, &sa, nullptr);
  signalwatch = watch(signalkeys);
}

}  // namespace

void start() {
  if (started) return;
  started = true;
  if (isatty(STDIN_FILENO)) {
    enterraw();
    stdinkeys.begin();
  } else {
    struct stat st;
    // A pipe or a file of keys; a terminal-less stdin such as /dev/null gives none.
    if (fstat(STDIN_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) ||
                                          S_ISSOCK(st.st_mode)))
      stdinkeys.begin();
  }
  stdinwatch = watch(stdinkeys);
  installsignals();
  std::atexit(stop);
}

void stop() {
  restoreterminal();
  stdinkeys.end();
}

void pushkey(uint8_t code) { keys.push_back(code); }

void clear() { keys.clear(); }

// Used by kbhit/getch below.
bool havekey() {
  stdinkeys.settle();
  return !keys.empty();
}

uint8_t popkey() {
  uint8_t k = keys.front();
  keys.pop_front();
  return k;
}

}  // namespace platform::console

int kbhit() {
  using namespace platform::console;
  if (havekey()) return 1;
  platform::emptypoll(kKeyTestUs);
  return havekey() ? 1 : 0;
}

int getch() {
  using namespace platform::console;
  while (!havekey()) platform::waitevents(1000);
  return popkey();
}
