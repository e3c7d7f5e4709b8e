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

void onendsignal(int sig) {
  if (signalled) {
    // A second request: the program did not stop in time, so stop it now.
    restoreterminal();
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  signalled = 1;
  tellpipe(kEndByte);
}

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
  if (isatty(STDIN_FILENO)) {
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


}  // namespace platform::console
