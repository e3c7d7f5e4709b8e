// Links whose far side goes away and comes back: the loss is reported once on stderr, the
// link goes on, and input is read again once the far side is back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/links/openlink.h"
#include "platform/machine/machine.h"
#include "tests/support/cardside.h"
#include "tests/support/runprog.h"
#include "tests/support/stderrfile.h"

namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;

// Lets the machine wait (and the link gather, report and look for its peer) until ok() holds
// or five seconds are over.
bool until(const std::function<bool()>& ok) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    waitevents(10000);
  }
  return true;
}

// Waits for n bytes from the link.
Bytes take(CardSide& card, size_t n) {
  Bytes got;
  until([&] {
    while (got.size() < n && card.waiting()) got.push_back(card.read());
    return got.size() >= n;
  });
  return got;
}

TEST(FifoLink, AWriterThatLeavesIsReportedOnceAndTheNextOneIsRead) {
  ScopedMachine m;
  TempDir d;
  std::string in = d / "in";
  mkfifo(in.c_str(), 0600);
  StderrFile err(d / "stderr");
  std::string why;
  auto link = openlink("fifo:in=" + in, why);
  ASSERT_NE(link, nullptr) << why;
  CardSide card(*link);
  const std::string line =
      "keyrelay: fifo:in=" + in + ": the writer closed the input; it is read again when one "
      "comes back\n";
  struct Writer {
    Bytes bytes;
  } writers[] = {{{0x90, 0x3C, 0x40}}, {{0x80, 0x3C, 0x00}}, {{0xF8}}};
  for (const Writer& w : writers) {
    SCOPED_TRACE(int(w.bytes[0]));
    int fd = open(in.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, w.bytes.data(), w.bytes.size()), ssize_t(w.bytes.size()));
    EXPECT_EQ(take(card, w.bytes.size()), w.bytes);
    close(fd);
    EXPECT_TRUE(until([&] { return err.text() == line; })) << err.text();
  }
}

// A pty standing for a serial line at a path of its own (as a udev link names a USB adapter),
// pointed at a new pty once the old one is gone.
struct Line {
  Line(const std::string& path) {
    openpty(&master, &slave, name, nullptr, nullptr);
    std::string tmp = path + ".new";
    unlink(tmp.c_str());
    symlink(name, tmp.c_str());
    rename(tmp.c_str(), path.c_str());
  }
  ~Line() { hangup(); }
  void hangup() {
    if (master >= 0) close(master), close(slave);
    master = slave = -1;
  }
  int master = -1, slave = -1;
  char name[64];
};

Bytes frommaster(int fd, size_t n) {
  Bytes got;
  until([&] {
    uint8_t buf[256];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r > 0) got.insert(got.end(), buf, buf + r);
    return got.size() >= n;
  });
  return got;
}

TEST(TtyLink, AHungUpLineIsReportedOnceAndOpenedAgainWhenItComesBack) {
  ScopedMachine m;
  TempDir d;
  std::string path = d / "synth";
  StderrFile err(d / "stderr");
  const std::string line = "keyrelay: tty:" + path +
                           ": the line hung up; it is opened again when it comes back\n";
  auto first = std::make_unique<Line>(path);
  std::string why;
  auto link = openlink("tty:" + path, why);
  ASSERT_NE(link, nullptr) << why;
  CardSide card(*link);
  link->setspeed(9600);

  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    Line& l = *first;
    fcntl(l.master, F_SETFL, O_NONBLOCK);
    // Both ways, raw at the programmed speed, on this line as on the first.
    termios t;
    ASSERT_EQ(tcgetattr(l.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    ASSERT_EQ(write(l.master, "\x90\x3c\x40", 3), 3);
    EXPECT_EQ(take(card, 3), (Bytes{0x90, 0x3C, 0x40}));
    for (uint8_t b : {0xC0, 0x0A}) card.write(b);
    link->flush();
    EXPECT_EQ(frommaster(l.master, 2), (Bytes{0xC0, 0x0A}));

    l.hangup();
    EXPECT_TRUE(until([&] { return err.text() == line; })) << err.text();
    for (uint8_t b : {0x80, 0x3C, 0x00}) EXPECT_TRUE(card.write(b));  // to nowhere
    link->flush();
    first = std::make_unique<Line>(path);
    // The link finds the new line by itself; the speed it was given shows when it has.
    EXPECT_TRUE(until([&] {
      termios n;
      return tcgetattr(first->slave, &n) == 0 && cfgetospeed(&n) == B9600 &&
             !(n.c_lflag & ICANON);
    }));
  }
}

}  // namespace
