// The links' queues with a peer slower than the program. Output: the link takes every byte,
// as a MIDI OUT socket does; what the peer does not take is dropped once the queue is full, in
// whole messages, so what the peer reads is a run of the messages sent with none torn or
// mixed up. Input: the ring stays the same size whatever the rate, and the peer's writes wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "midi/midiwire.h"
#include "platform/links/openlink.h"
#include "platform/machine/machine.h"
#include "tests/support/cardside.h"
#include "tests/support/runprog.h"

namespace {

using namespace platform;
using Bytes = std::vector<uint8_t>;

struct FifoPair {
  FifoPair() : in(d / "in"), out(d / "out") {
    mkfifo(in.c_str(), 0600);
    mkfifo(out.c_str(), 0600);
  }
  TempDir d;
  std::string in, out;
};

// Messages as a receiver takes them: running status spelled out, real-time bytes as
// messages of their own. A status byte that cuts a message short counts in torn.
std::vector<Bytes> received(const Bytes& s, int& torn) {
  std::vector<Bytes> msgs;
  Bytes cur;
  uint8_t running = 0;
  int need = 0;
  torn = 0;
  for (uint8_t b : s) {
    if (b >= 0xF8) {
      msgs.push_back({b});
      continue;
    }
    if (b == 0xF7 && need < 0) {
      cur.push_back(b);
      msgs.push_back(cur);
      cur.clear();
      need = 0;
      running = 0;
      continue;
    }
    if (b & 0x80) {
      if (need != 0) torn++;
      cur = {b};
      running = b < 0xF0 ? b : 0;
      need = midiwire::datalength(b);
      if (need == 0) msgs.push_back(cur), cur.clear();
      continue;
    }
    if (need == 0) {
      if (!running) {
        torn++;  // a data byte no status explains
        continue;
      }
      cur = {running};
      need = midiwire::datalength(running);
    }
    cur.push_back(b);
    if (need > 0 && --need == 0) msgs.push_back(cur), cur.clear();
  }
  if (need != 0) torn++;
  return msgs;
}

// What a keyboard and the program's own set-up send: notes in running status, controllers,
// program changes, exclusive messages, clock bytes between messages and inside them.
Bytes stream(size_t size) {
  Bytes s;
  for (unsigned i = 0; s.size() < size; i++) {
    uint8_t ch = uint8_t(i % 16);
    switch (i % 5) {
      case 0:
        s.insert(s.end(), {uint8_t(0x90 | ch), uint8_t(i % 128), 0x40, uint8_t(i * 7 % 128), 0});
        break;
      case 1:
        s.insert(s.end(), {uint8_t(0xB0 | ch), 0xF8, 7, uint8_t(i % 128)});
        break;
      case 2:
        s.insert(s.end(), {uint8_t(0xC0 | ch), uint8_t(i % 128), uint8_t((i + 1) % 128)});
        break;
      case 3:
        s.insert(s.end(), {0xF0, 0x43, 0x10, 0x4C, uint8_t(i % 128), 0x00, 0x7E, 0x00, 0xF7});
        break;
      case 4:
        s.insert(s.end(), {0xF8, uint8_t(0xE0 | ch), 0x00, uint8_t(i % 128)});
        break;
    }
  }
  return s;
}

// A program that pauses between messages (an init file's paced set-up) without reading the
// card's status has each message on the wire before it sleeps.
TEST(LinkQueue, OutputGoesOutBeforeTheProgramWaits) {
  ScopedMachine m;
  FifoPair f;
  int peer = open(f.out.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(peer, 0);
  std::string why;
  auto link = openlink("fifo:out=" + f.out, why);
  ASSERT_NE(link, nullptr) << why;
  CardSide card(*link);
  for (uint8_t b : {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}) card.write(b);
  waitevents(1000);
  uint8_t buf[16];
  EXPECT_EQ(read(peer, buf, sizeof buf), 6);
  close(peer);
}

TEST(LinkQueue, OutputThePeerDoesNotTakeIsDroppedInWholeMessages) {
  ScopedMachine m;
  FifoPair f;
  // The peer holds the FIFO open and reads nothing for now.
  int peer = open(f.out.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(peer, 0);
  std::string why;
  testing::internal::CaptureStderr();
  auto link = openlink("fifo:out=" + f.out, why);
  ASSERT_NE(link, nullptr) << why;
  CardSide card(*link);
  // Far more than the FIFO and the queue hold.
  Bytes sent = stream(400000);
  size_t refused = 0;
  for (size_t i = 0; i < sent.size(); i++) {
    refused += !link->canwrite() || !card.write(sent[i]);
    if (i % 64 == 0) link->flush();  // as the idle card does
  }
  waitevents(0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(err, "keyrelay: fifo:out=" + f.out +
                     ": the output is not being taken; what does not fit is dropped\n");

  // Now the peer reads: what waits in the FIFO, then what the link still had queued.
  Bytes got;
  for (int quiet = 0; quiet < 20;) {
    uint8_t buf[65536];
    ssize_t n = read(peer, buf, sizeof buf);
    if (n > 0) {
      got.insert(got.end(), buf, buf + n);
      quiet = 0;
    } else {
      waitevents(5000);
      link->flush();
      quiet++;
    }
  }
  close(peer);
  int torn, senttorn;
  std::vector<Bytes> all = received(sent, senttorn), msgs = received(got, torn);
  ASSERT_EQ(senttorn, 0);
  EXPECT_EQ(torn, 0);
  // The kernel holds only a little of it (what a reader that takes nothing leaves there is
  // kept small); the link's queue of 64 KB holds the rest.
  EXPECT_GT(got.size(), 32768u) << "the queue was not filled";
  EXPECT_LT(msgs.size(), all.size()) << "nothing was dropped";
  // In order, each one as it was sent. A value (a controller, a program, pressure, a bend)
  // may carry a later one's of its kind, which took its place while it waited: it stands where
  // the first was queued, so it is looked for among those sent from there on but does not move
  // the order on.
  auto value = [](const Bytes& m) {
    const uint8_t kind = m[0] & 0xF0;
    return m[0] < 0xF0 && kind != 0x80 && kind != 0x90;
  };
  auto samekind = [](const Bytes& a, const Bytes& b) {
    return a.size() == b.size() && a[0] == b[0] && ((a[0] & 0xF0) != 0xB0 || a[1] == b[1]);
  };
  size_t at = 0;
  for (size_t i = 0; i < msgs.size(); i++) {
    if (value(msgs[i])) {
      bool sent = false;
      for (size_t k = at; k < all.size() && !sent; k++) sent = samekind(all[k], msgs[i]);
      ASSERT_TRUE(sent) << "message " << i << " of " << msgs.size() << " was never sent";
      continue;
    }
    while (at < all.size() && all[at] != msgs[i]) at++;
    ASSERT_LT(at, all.size()) << "message " << i << " of " << msgs.size() << " was never sent";
    at++;
  }
}

// The input is a file, which always has more: the reader takes a little at a time and never
// empties the ring, so the link must reuse what was read.
TEST(LinkQueue, InputRingStaysBoundedWhileTheStreamOutrunsTheReader) {
  ScopedMachine m;
  TempDir d;
  const size_t total = 16 << 20;
  {
    Bytes all(total);
    for (size_t i = 0; i < total; i++) all[i] = uint8_t(i % 251);
    std::ofstream(d / "stream", std::ios::binary).write(reinterpret_cast<const char*>(all.data()),
                                                         std::streamsize(total));
  }
  std::string why;
  auto link = openlink("fifo:in=" + d / "stream", why);
  ASSERT_NE(link, nullptr) << why;
  CardSide card(*link);
  size_t heap = mallinfo2().uordblks, maxheap = heap;
  size_t got = 0, wrong = 0;
  while (got < total) {
    waitevents(0);
    if (!card.waiting()) break;
    for (int i = 0; i < 3000 && card.waiting(); i++) wrong += card.read() != (got++) % 251;
    maxheap = std::max(maxheap, size_t(mallinfo2().uordblks));
  }
  EXPECT_EQ(got, total);
  EXPECT_EQ(wrong, 0u);
  if (heap > 0) {  // glibc's own allocator, not a sanitizer's
    EXPECT_LT(maxheap - heap, size_t(2 << 20)) << "the input queue grew with the stream";
  }
}

// Nobody reads the link: it stops reading once the ring is full, so the writer waits, and
// nothing is lost when reading starts.
TEST(LinkQueue, AFullRingLeavesTheWriterWaitingAndLosesNothing) {
  ScopedMachine m;
  FifoPair f;
  std::string why;
  auto link = openlink("fifo:in=" + f.in, why);
  ASSERT_NE(link, nullptr) << why;
  CardSide card(*link);
  int w = open(f.in.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(w, 0);
  size_t sent = 0;
  for (int idle = 0; idle < 5 && sent < (8u << 20);) {
    uint8_t buf[4096];
    for (size_t i = 0; i < sizeof buf; i++) buf[i] = uint8_t((sent + i) % 251);
    ssize_t n = write(w, buf, sizeof buf);
    if (n > 0) {
      sent += size_t(n);
      idle = 0;
    } else {
      waitevents(1000);  // the link gathers what it has room for
      idle++;
    }
  }
  EXPECT_LT(sent, size_t(1 << 20)) << "the link read on without a reader";
  size_t got = 0, wrong = 0;
  for (int quiet = 0; quiet < 5 && got < sent;) {
    if (!card.waiting()) {
      waitevents(1000);
      quiet++;
      continue;
    }
    quiet = 0;
    while (card.waiting()) wrong += card.read() != (got++) % 251;
  }
  close(w);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
