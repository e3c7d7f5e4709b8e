#include "platform/links/fdlink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/links/bytelink.h"
#include "platform/links/linkkinds.h"
#include "platform/links/portlist.h"

namespace platform {
namespace {

// How often a line that went away is looked for again.
constexpr int64_t kRetryUs = 100000;

// The other side of the descriptor has gone: the last writer of a FIFO closed it, a tty hung
// up. Asked when a read gives nothing, which is also what a FIFO without a writer yet and a
// raw tty with nothing to read give.
bool hungup(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR));
}

bool isfifo(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

class FdLink : public ByteLink {
 public:
  // inpath: where the input is opened again after its writer left (a FIFO read on its own).
  FdLink(std::string name, int in, int out, std::string inpath = "")
      : ByteLink(std::move(name)), in_(in), out_(out), inpath_(std::move(inpath)),
        outwatch_(*this) {
    watch_ = watch(*this);
    outhandle_ = watch(outwatch_);
  }
  ~FdLink() override {
    watch_.reset();
    outhandle_.reset();
    drain();
    closefds();
  }
  int wakefd() const override { return in_ >= 0 && !inqueue().full() ? in_ : -1; }

  void pushout() override {
    if (out_ < 0) return outclear();
    if (held_ && nowus() - heldat_ < kHeldLookUs) return;
    held_ = false;
    bool expired = false;
    while (outsize() > 0) {
      const size_t room = kernelroom();
      if (room == 0) {
        // The peer has not taken what the kernel holds: the rest waits here, where the queue's
        // rules decide, and is looked at again shortly.
        held_ = true;
        heldat_ = nowus();
        return;
      }
      // The peer takes again: what waited too long goes first.
      if (!std::exchange(expired, true)) {
        outexpire();
        continue;
      }
      ssize_t n = ::write(out_, outdata(), std::min(outsize(), room));
      if (n > 0) {
        outsent(size_t(n));
        written_ += uint64_t(n);
        // Looked at while the program waits (beforewait); bytes written to a kernel that held
        // none have sat there from now.
        if (!inkernel_) stalledat_ = nowus();
        inkernel_ = queued_ != 0;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
        // Nothing taken: the pacer says when the peer has room again.
        outwaiting(true);
        return;
      } else {
        outfailed(errno);
        return;
      }
    }
  }
  // While output is held back, the machine looks again within a millisecond; while the kernel
  // holds some, within a window.
  int64_t due() override {
    if (held_) return heldat_ + kHeldLookUs;
    return inkernel_ ? lookedat_ + kWindowUs : kNever;
  }

 protected:
  void gather() override {
    while (in_ >= 0) {
      // No more than the queue takes: beyond it, input waits at the peer.
      const size_t room = inqueue().space();
      if (room == 0) return;
      ssize_t n = ::read(in_, readbuf_.data(), std::min(room, readbuf_.size()));
      if (n > 0) {
        received(readbuf_.data(), size_t(n), nowus());
        if (size_t(n) < room) return;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        inended(n < 0 ? errno : 0);
        return;
      }
    }
  }
  // A read gave nothing (err 0) or failed.
  virtual void inended(int err) {
    if (err == 0 && !inpath_.empty()) {
      // A FIFO with no writer: either none came yet, or the last one left, which is reported
      // once; opened again, it waits quietly for the next writer.
      if (!hungup(in_)) return;
      if (!writergone_) report("the writer closed the input; it is read again when one comes back");
      writergone_ = true;
      ::close(in_);
      in_ = ::open(inpath_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      return;
    }
    // The end of a file, or input that failed: nothing more will come.
    if (in_ != out_) ::close(in_);
    in_ = -1;
  }
  // Writing failed other than for lack of room.
  virtual void outfailed(int err) {
    if (!outlost_) report(std::string("output lost: ") + std::strerror(err));
    outlost_ = true;
    outclear();
  }

  int infd() const { return in_; }
  void setfds(int in, int out) {
    in_ = in;
    out_ = out;
    kindof_ = -1;
  }
  void closefds() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0 && out_ != in_) ::close(out_);
    in_ = out_ = -1;
    kindof_ = -1;
    held_ = false;
    outwaiting(false);
  }

  // At the end, give the peer a moment to take what is still queued; one that takes nothing
  // for a while is not waited for.
  void drain() {
    // The end: the kernel may hold all there is, as nothing is sent after it.
    ending_ = true;
    held_ = false;
    for (int i = 0; i < 20 && outsize() > 0 && out_ >= 0; i++) {
      outwaiting(false);
      pushout();
      if (outsize() == 0 || out_ < 0) break;
      pollfd p{out_, POLLOUT, 0};
      int n = ::poll(&p, 1, 50);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    outclear();
  }

 private:
  // What the kernel holds unread of a pipe's or a tty's output is kept to about what the peer
  // took in the last window (kWindowUs), within kLeast and most(): a peer that reads fast keeps
  // its throughput, while one that stalls leaves little in the kernel and the rest waits in the
  // output queue, whose rules decide what goes late and what not at all. Any other output (a
  // file, a device) takes what it takes. A pipe's peer may be given kMost: held back once a
  // millisecond at most, 4 KB kept a stream of notes below what it needed, and its late note
  // ons went. A serial line, which drains at line speed whoever reads it, kMostLine: over a
  // second of MIDI.
  static constexpr size_t kLeast = 64, kMost = 16384, kMostLine = 4096;
  size_t cap() const { return queued_ == TIOCOUTQ ? kMostLine : kMost; }
  static constexpr int64_t kWindowUs = 20000, kHeldLookUs = 1000;
  size_t kernelroom() {
    if (ending_) return SIZE_MAX;
    // A peer that has not read yet (one that comes later to a FIFO) may find cap() waiting.
    auto most = [this] { return lasttaken_ > 0 ? std::clamp(lastwindow_, kLeast, cap()) : cap(); };
    // The kernel holds at most what was written since the peer was last seen taking: while
    // that leaves room, it is not asked, so an echo costs no system call but its write.
    if (out_ == kindof_) {
      if (!queued_) return SIZE_MAX;
      const uint64_t atmost = written_ - lasttaken_;
      if (atmost < most()) return most() - size_t(atmost);
    }
    int unread = lookatkernel();
    if (unread < 0) return SIZE_MAX;
    return size_t(unread) >= most() ? 0 : most() - size_t(unread);
  }
  // What the kernel holds unread; -1 where that cannot be asked. A FIFO's reader that has left
  // it untouched for longer than a note on may wait has its note ons taken back out of it.
  int lookatkernel() {
    if (out_ != kindof_) {
      kindof_ = out_;
      struct stat st;
      queued_ = fstat(out_, &st) != 0 ? 0
                : S_ISFIFO(st.st_mode) ? FIONREAD
                : isatty(out_)         ? TIOCOUTQ
                                       : 0;
      // The FIFO is open for reading too (openend): what it holds can be read back.
      recallable_ = queued_ == FIONREAD && (fcntl(out_, F_GETFL) & O_ACCMODE) == O_RDWR;
      written_ = windowfrom_ = lasttaken_ = 0;
      windowat_ = stalledat_ = nowus();
      lastwindow_ = kMost;  // until a window shows what the peer takes
    }
    int unread = 0;
    if (!queued_ || ioctl(out_, queued_, &unread) != 0 || unread < 0) return -1;
    const uint64_t taken = written_ - std::min<uint64_t>(uint64_t(unread), written_);
    const int64_t now = nowus();
    if (now - windowat_ >= kWindowUs) {
      lastwindow_ = size_t(taken - windowfrom_);
      windowfrom_ = taken;
      windowat_ = now;
    }
    // A peer that took all there was, or half of its room since the last look, may have taken
    // more: what it takes is no measure of what it could, while the kernel is kept from giving
    // it more. It gets twice as much room, up to cap().
    if (unread == 0 || taken - lasttaken_ >= std::clamp(lastwindow_, kLeast, cap()) / 2)
      lastwindow_ = std::min(cap(), std::max(2 * lastwindow_, kLeast));
    bool settled = false;
    if (taken != lasttaken_ || unread == 0) {
      lasttaken_ = taken;
      stalledat_ = now;
    } else if (now - stalledat_ > OutQueue::kStaleus) {
      if (recallable_) unread -= recall(size_t(unread));
      stalledat_ = now;
      // What is left can wait for the reader: looked at again after the next write, so that an
      // output nobody reads does not keep an idle run awake.
      settled = true;
    }
    inkernel_ = unread > 0 && !settled;
    return unread;
  }
  // Reads back the unread bytes of the FIFO and writes again all but their note ons: the
  // reader gets, in order, the rest of a message it had begun and every message but those,
  // which would sound late. Its read and this one each take whole runs of bytes, so whatever
  // the reader took first, what it takes after follows on. The bytes taken out.
  size_t recall(size_t unread) {
    std::vector<uint8_t> back(unread), keep;
    ssize_t n = ::read(out_, back.data(), back.size());
    if (n <= 0) return 0;
    back.resize(size_t(n));
    written_ -= uint64_t(n);
    size_t i = 0;
    // The end of a message the reader began: data bytes, and the F7 that ends an exclusive.
    while (i < back.size() && back[i] < 0x80) keep.push_back(back[i++]);
    if (i > 0 && i < back.size() && back[i] == midiwire::eox) keep.push_back(back[i++]);
    while (i < back.size()) {
      size_t end = i + 1;
      while (end < back.size() && back[end] < 0x80) end++;
      if (back[i] == midiwire::sysex && end < back.size() && back[end] == midiwire::eox) end++;
      const bool noteon = (back[i] & 0xF0) == 0x90 && end - i == 3 && back[i + 2] > 0;
      if (!noteon) keep.insert(keep.end(), back.begin() + ptrdiff_t(i), back.begin() + ptrdiff_t(end));
      i = end;
    }
    size_t at = 0;
    while (at < keep.size()) {
      ssize_t w = ::write(out_, keep.data() + at, keep.size() - at);
      if (w > 0) {
        at += size_t(w);
      } else if (!(w < 0 && errno == EINTR)) {
        break;
      }
    }
    written_ += at;
    return size_t(n) - at;
  }
  // While the kernel holds output, it is looked at now and then even with nothing to send, so
  // that a reader that stalled does not get the note ons it holds seconds late.
  void beforewait() override {
    flush();
    if (inkernel_ && nowus() - lookedat_ >= kHeldLookUs) {
      lookedat_ = nowus();
      lookatkernel();
    }
  }

  // Asks the pacer for room at the output while the peer takes nothing.
  struct OutWatch : Wakeable {
    explicit OutWatch(FdLink& l) : link(l) {}
    int wakefd() const override { return link.outwaiting() ? link.out_ : -1; }
    short wakeevents() const override { return POLLOUT; }
    void onwake(short) override {
      link.outwaiting(false);
      link.pushout();
    }
    FdLink& link;
  };

  int in_, out_;
  std::vector<uint8_t> readbuf_ = std::vector<uint8_t>(InQueue::kMax);  // what one read takes
  std::string inpath_;
  bool writergone_ = false, outlost_ = false;
  // The output's share in the kernel (kernelroom): the descriptor it was looked up for, the
  // ioctl that tells what is unread (0: none applies), bytes written to it, and what the peer
  // took in the window that began at windowat_ (from windowfrom_) and the last whole one.
  int kindof_ = -1;
  unsigned long queued_ = 0;
  bool recallable_ = false;
  uint64_t written_ = 0, windowfrom_ = 0, lasttaken_ = 0;
  int64_t windowat_ = 0, stalledat_ = 0, lookedat_ = 0;
  bool inkernel_ = false;
  size_t lastwindow_ = kMost;
  bool held_ = false;
  int64_t heldat_ = 0;
  bool ending_ = false;
  OutWatch outwatch_;
  PaceHandle watch_, outhandle_;
};

speed_t speedcode(unsigned bps) {
  static const struct {
    unsigned bps;
    speed_t code;
  } speeds[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                {150, B150},       {200, B200},       {300, B300},       {600, B600},
                {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
  // The nearest standard speed at or below the asked one (a divisor rarely gives an exact one).
  speed_t code = B50;
  for (const auto& s : speeds)
    if (s.bps <= bps) code = s.code;
  return code;
}

class TtyLink : public FdLink {
 public:
  TtyLink(std::string name, std::string path, int fd)
      : FdLink(std::move(name), fd, fd), path_(std::move(path)) {
    saved_ok_ = tcgetattr(fd, &saved_) == 0;
  }
  ~TtyLink() override {
    // What is still queued goes out at the programmed speed, raw; then the line is put back
    // as it was found.
    retry_.reset();
    drain();
    if (changed_ && saved_ok_ && infd() >= 0) tcsetattr(infd(), TCSADRAIN, &saved_);
  }
  void setspeed(unsigned bps) override {
    bps_ = bps;
    if (infd() >= 0) makeraw();
  }

 protected:
  void inended(int err) override {
    // A raw line reads 0 when it merely has nothing yet.
    if (err == EIO || (err == 0 && hungup(infd())))
      lose();
    else if (err != 0)
      FdLink::inended(err);
  }
  void outfailed(int err) override {
    if (err == EIO)
      lose();
    else
      FdLink::outfailed(err);
  }

 private:
  // Raw 8N1 at the speed the card was programmed with.
  void makeraw() {
    termios t;
    if (tcgetattr(infd(), &t) != 0) return;
    cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speedcode(bps_));
    cfsetospeed(&t, speedcode(bps_));
    if (tcsetattr(infd(), TCSANOW, &t) == 0) changed_ = true;
  }
  // The line hung up (its device went, or the far end of a pty closed): reported once, and
  // looked for at its path until it is there again.
  void lose() {
    if (!lostonce_) report("the line hung up; it is opened again when it comes back");
    lostonce_ = true;
    outclear();
    closefds();
    changed_ = false;
    retry_ = addidlehook([this] { retry(); }, [this] { return lasttry_ + kRetryUs; });
  }
  void retry() {
    int64_t now = nowus();
    if (now - lasttry_ < kRetryUs) return;
    lasttry_ = now;
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (!isatty(fd) || hungup(fd)) {
      ::close(fd);
      return;
    }
    setfds(fd, fd);
    saved_ok_ = tcgetattr(fd, &saved_) == 0;
    if (bps_) makeraw();
    retry_.reset();
  }

  std::string path_;
  termios saved_{};
  bool saved_ok_ = false;
  bool changed_ = false;
  unsigned bps_ = 0;
  bool lostonce_ = false;
  int64_t lasttry_ = 0;
  PaceHandle retry_;
};

std::string failed(const std::string& path) { return path + ": " + std::strerror(errno); }

bool parsetty(const std::string& path, LinkSpec& s, std::string& why) {
  if (path.empty()) {
    why = "no path given";
    return false;
  }
  s.path = path;
  return true;
}

// "in=PATH,out=PATH", either part optional; a path runs to the next ",in=" or ",out=".
bool parsefifo(const std::string& opts, LinkSpec& s, std::string& why) {
  size_t pos = 0;
  while (pos < opts.size()) {
    std::string* dst;
    if (opts.compare(pos, 3, "in=") == 0) {
      dst = &s.inpath;
      pos += 3;
    } else if (opts.compare(pos, 4, "out=") == 0) {
      dst = &s.outpath;
      pos += 4;
    } else {
      break;
    }
    size_t end = pos;
    for (;;) {
      end = opts.find(',', end);
      if (end == std::string::npos || opts.compare(end + 1, 3, "in=") == 0 ||
          opts.compare(end + 1, 4, "out=") == 0)
        break;
      end++;
    }
    *dst = opts.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? opts.size() : end + 1;
  }
  if (pos < opts.size() || (s.inpath.empty() && s.outpath.empty())) {
    why = "expected in=PATH,out=PATH";
    return false;
  }
  return true;
}

// Opening never waits for the other side: a FIFO's input is opened without waiting for a
// writer, and its output for reading and writing, so that it needs no reader either.
int openend(const std::string& path, bool output, std::string& why) {
  struct stat st;
  bool fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (fifo && output)
    flags |= O_RDWR;
  else
    flags |= output ? (O_WRONLY | O_CREAT | O_TRUNC) : O_RDONLY;
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) why = failed(path);
  return fd;
}

}  // namespace

std::unique_ptr<MidiLink> openttylink(const LinkSpec& spec, std::string& why) {
  const std::string& path = spec.path;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = failed(path);
    return nullptr;
  }
  if (!isatty(fd)) {
    why = path + ": not a terminal";
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TtyLink>(spec.text, path, fd);
}

std::unique_ptr<MidiLink> openfifolink(const LinkSpec& spec, std::string& why) {
  const std::string &in = spec.inpath, &out = spec.outpath;
  // Both ends on one file: a FIFO takes one descriptor for both; a plain file cannot be both,
  // as writing it would run over what is to be read.
  struct stat sin, sout;
  bool same = !in.empty() && !out.empty() && stat(in.c_str(), &sin) == 0 &&
              stat(out.c_str(), &sout) == 0 && sin.st_dev == sout.st_dev &&
              sin.st_ino == sout.st_ino;
  if (same && S_ISREG(sin.st_mode)) {
    why = out + ": a plain file cannot be both input and output";
    return nullptr;
  }
  int infd = -1, outfd = -1;
  if (same && S_ISFIFO(sin.st_mode)) {
    // One descriptor read and written: the link is its own writer, so input never ends.
    if ((infd = outfd = openend(out, true, why)) < 0) return nullptr;
    return std::make_unique<FdLink>(spec.text, infd, outfd);
  }
  if (!in.empty() && (infd = openend(in, false, why)) < 0) return nullptr;
  if (!out.empty() && (outfd = openend(out, true, why)) < 0) {
    if (infd >= 0) ::close(infd);
    return nullptr;
  }
  return std::make_unique<FdLink>(spec.text, infd, outfd, infd >= 0 && isfifo(infd) ? in : "");
}

const LinkKind ttykind = {
    "tty", "tty:PATH",
    "a serial line: a USB MIDI or serial adapter, or a module's host connector, raw 8N1 at the "
    "speed the program sets",
    parsetty, openttylink, listserial};

const LinkKind fifokind = {
    "fifo", "fifo:in=PATH,out=PATH",
    "files or FIFOs of raw MIDI bytes, for scripts and captures; either part may be left out",
    parsefifo, openfifolink, nullptr};

}  // namespace platform
