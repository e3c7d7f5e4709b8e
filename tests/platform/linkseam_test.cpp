// The link seam: every kind of link that reads or writes a byte stream (FIFO, tty, a MIDI file
// played) gives the card whole messages, in order and with the time they came, and puts what
// the card sends on the wire whole: running status spelled out, a real-time byte that fell
// inside a message before it, an exclusive longer than 64 KB in one piece.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/links/openlink.h"
#include "platform/machine/pacer.h"
#include "tests/support/cardside.h"
#include "tests/support/runprog.h"

namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;
using Msgs = std::vector<Bytes>;

// An exclusive of n bytes in all, F0 and F7 included.
Bytes exclusive(size_t n) {
  Bytes b(n, 0x11);
  b.front() = 0xF0;
  b.back() = 0xF7;
  return b;
}

Bytes cat(const std::vector<Bytes>& parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// The stream a keyboard or a script sends: running status, a clock inside a note, a long
// exclusive, a program change after it.
const Bytes kBig = exclusive(100000);
const Bytes kStream = cat({{0x90, 0x3C, 0x40, 0x3E, 0x40},  // the second under running status
                           {0x80, 0x3C, 0xF8, 0x00},        // a clock between its bytes
                           kBig,
                           {0xC1, 0x05}});
// The messages in it, as the seam carries them.
const Msgs kMessages = {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x40}, {0xF8}, {0x80, 0x3C, 0x00},
                        kBig,               {0xC1, 0x05}};

// Takes the messages the link gives until n came or nothing has come for two seconds; each
// must carry the time it arrived.
Msgs receive(MidiLink& link, size_t n) {
  Msgs got;
  for (int idle = 0; got.size() < n && idle < 200;) {
    if (!link.waiting()) {
      waitevents(10000);
      idle++;
      continue;
    }
    const MidiMessage m = link.message();
    EXPECT_GE(m.at, 0) << "message " << got.size() << " without its arrival time";
    got.emplace_back(m.bytes, m.bytes + m.length);
    link.next();
    idle = 0;
  }
  return got;
}

// Reads fd on a thread of its own until want bytes came or it is quiet for a second.
class Reader {
 public:
  Reader(int fd, size_t want)
      : t_([this, fd, want] {
          uint8_t buf[8192];
          while (got_.size() < want) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got_.insert(got_.end(), buf, buf + n);
          }
          done_ = true;
        }) {}
  ~Reader() {
    if (t_.joinable()) t_.join();
  }
  bool done() const { return done_; }
  Bytes got() {
    t_.join();
    return got_;
  }

 private:
  Bytes got_;
  std::atomic<bool> done_{false};
  std::thread t_;
};

// Sends the stream through a card to the link and hands queued output on, as the idle card
// does, until the reader is done.
void sendstream(MidiLink& link, const Reader& synth) {
  CardSide card(link);
  for (uint8_t b : kStream) card.write(b);
  while (!synth.done()) {
    link.flush();
    waitevents(1000);
  }
}

// What the card's stream puts on the wire: each message whole, with its status byte.
const Bytes kWire = cat(kMessages);

TEST(LinkSeam, AFifoGivesAndTakesWholeMessages) {
  TempDir d;
  const std::string in = d / "in", out = d / "out";
  ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
  std::string why;
  auto link = openlink("fifo:in=" + in + ",out=" + out, why);
  ASSERT_NE(link, nullptr) << why;
  int peerout = open(in.c_str(), O_WRONLY | O_CLOEXEC);
  int peerin = open(out.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(peerout, 0);
  ASSERT_GE(peerin, 0);

  std::thread keyboard([&] {
    for (size_t at = 0; at < kStream.size();) {
      ssize_t n = write(peerout, kStream.data() + at, kStream.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
  });
  EXPECT_EQ(receive(*link, kMessages.size()), kMessages);
  keyboard.join();

  Reader synth(peerin, kWire.size());
  sendstream(*link, synth);
  EXPECT_EQ(synth.got(), kWire);
  close(peerout);
  close(peerin);
}

TEST(LinkSeam, ATtyGivesAndTakesWholeMessages) {
  int master, slave;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios t;
  ASSERT_EQ(tcgetattr(master, &t), 0);
  cfmakeraw(&t);
  ASSERT_EQ(tcsetattr(master, TCSANOW, &t), 0);
  std::string why;
  auto link = openlink(std::string("tty:") + name, why);
  ASSERT_NE(link, nullptr) << why;
  link->setspeed(38400);

  std::thread keyboard([&] {
    for (size_t at = 0; at < kStream.size();) {
      ssize_t n = write(master, kStream.data() + at, std::min<size_t>(4096, kStream.size() - at));
      if (n <= 0) break;
      at += size_t(n);
    }
  });
  EXPECT_EQ(receive(*link, kMessages.size()), kMessages);
  keyboard.join();

  Reader synth(master, kWire.size());
  sendstream(*link, synth);
  EXPECT_EQ(synth.got(), kWire);
  link.reset();
  close(slave);
  close(master);
}

// A song's instants reach the card as the file's messages, whole: a channel message with its
// status byte each time, an exclusive of 100 KB (longer than the reader's buffer) in one.
TEST(LinkSeam, ASongGivesItsMessagesWhole) {
  Bytes body(kBig.begin() + 1, kBig.end());  // after the F0
  Bytes len;
  for (uint32_t v = uint32_t(body.size()), first = 1; first || v; first = 0, v >>= 7)
    len.insert(len.begin(), uint8_t((v & 0x7F) | (first ? 0 : 0x80)));
  Bytes track = cat({{0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40, 0x00, 0xF0}, len, body,
                     {0x00, 0xC1, 0x05, 0x00, 0xFF, 0x2F, 0x00}});
  Bytes file = cat({{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k',
                     uint8_t(track.size() >> 24), uint8_t(track.size() >> 16),
                     uint8_t(track.size() >> 8), uint8_t(track.size())},
                    track});
  TempDir d;
  {
    std::ofstream f(d / "song.mid", std::ios::binary);
    f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  std::string why;
  auto link = openlink("song:" + (d / "song.mid"), why);
  ASSERT_NE(link, nullptr) << why;
  Msgs got;
  while (got.size() < 4 && link->waiting()) {
    const MidiMessage m = link->message();
    got.emplace_back(m.bytes, m.bytes + m.length);
    link->next();
  }
  EXPECT_EQ(got, (Msgs{{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x40}, kBig, {0xC1, 0x05}}));
}

}  // namespace
