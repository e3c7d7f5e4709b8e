#include "platform/links/fdlink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/links/bytelink.h"

namespace platform {
namespace {

class FdLink : public ByteLink {
 public:
  FdLink(std::string name, int in, int out)
      : ByteLink(std::move(name)), in_(in), out_(out), inopen_(in >= 0) {
    watch_ = watch(*this);
  }
  ~FdLink() override {
    watch_.reset();
    drain();
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0 && out_ != in_) ::close(out_);
  }
  int wakefd() const override { return inopen_ && inroom() ? in_ : -1; }
  void onwake(short revents) override {
    size_t before = inqueue().size();
    refill();
    // A line that hung up stays readable with nothing to read: stop watching it.
    if ((revents & (POLLHUP | POLLERR)) && inqueue().size() == before) inopen_ = false;
  }

  void pushout() override {
    auto& q = outqueue();
    if (out_ < 0) q.clear();
    if (q.empty()) return outtaken();
    size_t done = 0;
    while (done < q.size()) {
      ssize_t n = ::write(out_, q.data() + done, q.size() - done);
      if (n > 0) {
        done += size_t(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n < 0 && errno != EAGAIN) q.clear(), done = 0;  // the peer is gone: drop
        break;
      }
    }
    q.erase(q.begin(), q.begin() + long(std::min(done, q.size())));
    outtaken();
  }

 protected:
  void gather() override {
    if (!inopen_) return;
    uint8_t buf[4096];
    auto& q = inqueue();
    while (inroom()) {
      ssize_t n = ::read(in_, buf, sizeof buf);
      if (n > 0) {
        q.insert(q.end(), buf, buf + n);
        if (size_t(n) < sizeof buf) break;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // The end of a file, or a line that hung up: nothing more will come. A raw tty
        // reads 0 when it merely has nothing yet.
        if ((n == 0 && endatzero_) || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
          inopen_ = false;
        break;
      }
    }
  }

  int infd() const { return in_; }
  bool endatzero_ = true;

  // At the end, give the peer a moment to take what is still queued.
  void drain() {
    for (int i = 0; i < 20 && !outqueue().empty() && out_ >= 0; i++) {
      flush();
      if (outqueue().empty()) break;
      pollfd p{out_, POLLOUT, 0};
      if (::poll(&p, 1, 10) < 0 && errno != EINTR) break;
    }
  }

 private:
  int in_, out_;
  bool inopen_;
  PaceHandle watch_;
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
  TtyLink(std::string name, int fd) : FdLink(std::move(name), fd, fd) {
    endatzero_ = false;
    saved_ok_ = tcgetattr(fd, &saved_) == 0;
  }
  ~TtyLink() override {
    // What is still queued goes out at the programmed speed, raw; then the line is put back
    // as it was found.
    drain();
    if (changed_ && saved_ok_) tcsetattr(infd(), TCSADRAIN, &saved_);
  }
  // Raw 8N1 at the speed the card was programmed with.
  void setspeed(unsigned bps) override {
    termios t;
    if (tcgetattr(infd(), &t) != 0) return;
    cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speedcode(bps));
    cfsetospeed(&t, speedcode(bps));
    if (tcsetattr(infd(), TCSANOW, &t) == 0) changed_ = true;
  }

 private:
  termios saved_{};
  bool saved_ok_ = false;
  bool changed_ = false;
};

std::string failed(const std::string& path) { return path + ": " + std::strerror(errno); }

// A FIFO is opened for reading and writing, so that opening never waits for the other side
// and a writer going away is no end of input.
int openend(const std::string& path, bool output, std::string& why) {
  struct stat st;
  bool fifo = stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (fifo)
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
  return std::make_unique<TtyLink>(spec.text, fd);
}

std::unique_ptr<MidiLink> openfifolink(const LinkSpec& spec, std::string& why) {
  const std::string &in = spec.in, &out = spec.out;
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
  if (!in.empty() && (infd = openend(in, false, why)) < 0) return nullptr;
  if (!out.empty()) {
    if (same && S_ISFIFO(sin.st_mode)) {
      outfd = infd;
    } else if ((outfd = openend(out, true, why)) < 0) {
      if (infd >= 0) ::close(infd);
      return nullptr;
    }
  }
  return std::make_unique<FdLink>(spec.text, infd, outfd);
}

}  // namespace platform
