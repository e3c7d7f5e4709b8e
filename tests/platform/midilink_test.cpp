#include "platform/links/openlink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/links/linkspec.h"
#include "platform/links/seq/seqlink.h"
#include "platform/machine/pacer.h"
#include "tests/support/cardside.h"
#include "tests/support/runprog.h"

namespace {

using namespace platform;

struct Fifos {
  Fifos() {
    char tmpl[] = "/tmp/krlinkXXXXXX";
    dir = mkdtemp(tmpl);
    in = dir + "/in";
    out = dir + "/out";
    mkfifo(in.c_str(), 0600);
    mkfifo(out.c_str(), 0600);
  }
  ~Fifos() {
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir.c_str());
  }
  std::string dir, in, out;
};

TEST(FifoLink, BytesFlowBothWaysWithoutBlocking) {
  Fifos f;
  std::string why;
  auto link = openlink("fifo:in=" + f.in + ",out=" + f.out, why);
  ASSERT_NE(link, nullptr) << why;
  CardSide card(*link);
  EXPECT_EQ(link->name(), "fifo:in=" + f.in + ",out=" + f.out);
  int peerout = open(f.in.c_str(), O_WRONLY | O_NONBLOCK);
  int peerin = open(f.out.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(peerout, 0);
  ASSERT_GE(peerin, 0);

  EXPECT_FALSE(card.waiting());
  ASSERT_EQ(write(peerout, "\x90\x3c\x40", 3), 3);
  // The first look after the queue ran dry has happened; the pacer's wait brings the bytes.
  EXPECT_FALSE(card.waiting());
  waitevents(100000);
  ASSERT_TRUE(card.waiting());
  EXPECT_EQ(card.read(), 0x90);
  EXPECT_EQ(card.read(), 0x3c);
  EXPECT_EQ(card.read(), 0x40);
  // Drained: the next test looks at the FIFO itself once.
  ASSERT_EQ(write(peerout, "\xf8", 1), 1);
  EXPECT_TRUE(card.waiting());
  EXPECT_EQ(card.read(), 0xf8);

  // A writer that goes away is no end of input.
  close(peerout);
  waitevents(1000);
  EXPECT_FALSE(card.waiting());

  for (uint8_t b : {0x80, 0x3c, 0x00}) EXPECT_TRUE(card.write(b));
  char buf[8];
  EXPECT_EQ(read(peerin, buf, sizeof buf), -1);  // still queued
  link->flush();
  ASSERT_EQ(read(peerin, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), std::string("\x80\x3c\x00", 3));
  close(peerin);
}

TEST(FifoLink, OutputOnlyToAPlainFile) {
  Fifos f;
  std::string file = f.dir + "/capture";
  std::string why;
  {
    auto link = openlink("fifo:out=" + file, why);
    ASSERT_NE(link, nullptr) << why;
    CardSide card(*link);
    EXPECT_FALSE(card.waiting());
    card.write(0xC0);
    card.write(0x05);
  }  // closing hands the rest on
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 2);
  unlink(file.c_str());
}

// One FIFO can be both ends, one descriptor read and written; a plain file cannot, since
// writing it would run over what is to be read, so such a link is refused with the reason.
TEST(FifoLink, OneFileForBothEndsOnlyWhenItIsAFifo) {
  Fifos f;
  std::string file = f.dir + "/both";
  ASSERT_TRUE(std::ofstream(file) << "\x90\x3c\x40");
  std::string why;
  EXPECT_EQ(openlink("fifo:in=" + file + ",out=" + file, why), nullptr);
  EXPECT_EQ(why, file + ": a plain file cannot be both input and output");
  EXPECT_EQ(readfile(file), "\x90\x3c\x40");

  auto link = openlink("fifo:in=" + f.in + ",out=" + f.in, why);
  ASSERT_NE(link, nullptr) << why;
  CardSide card(*link);
  EXPECT_TRUE(card.write(0xF8));
  link->flush();
  for (int i = 0; i < 100 && !card.waiting(); i++) waitevents(10000);
  ASSERT_TRUE(card.waiting());
  EXPECT_EQ(card.read(), 0xF8);
  unlink(file.c_str());
}

// Output still queued when a tty link closes goes out raw, before the line gets its old
// settings back: a terminal's own settings would turn every 0x0A into 0x0D 0x0A.
TEST(TtyLink, OutputQueuedAtCloseGoesOutRaw) {
  int master, slave;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  std::string why;
  auto link = openlink(std::string("tty:") + name, why);
  ASSERT_NE(link, nullptr) << why;
  CardSide card(*link);
  link->setspeed(38400);
  // More than the line takes at once (a pty takes some 14 KB), all of it still queued when
  // the link closes.
  const size_t sent = 40000;
  for (size_t i = 0; i < sent; i++) ASSERT_TRUE(card.write(0x0A));

  std::vector<uint8_t> got;
  // The peer reads from the start: what is queued when the link closes is still queued then
  // (the line was full), and the close's drain must not depend on how soon a thread runs.
  std::thread peer([&] {
    uint8_t buf[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 300) <= 0) break;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
  });
  link.reset();
  peer.join();
  close(slave);
  close(master);
  EXPECT_EQ(got.size(), sent);
  EXPECT_EQ(std::count(got.begin(), got.end(), 0x0D), 0);
}

TEST(OpenLink, FailuresGiveTheReason) {
  struct Case {
    std::string spec;
    std::string reason;  // a part of why; empty: no link and no reason
  } cases[] = {
      {"none", ""},
      {"midi:x", "unknown kind of link"},
      {"fifo:", "expected in=PATH,out=PATH"},
      {"fifo:in=/nonexistent/a,out=/tmp/x", "/nonexistent/a: No such file or directory"},
      {"fifo:sideways=1", "expected in=PATH,out=PATH"},
      {"tty:", "no path given"},
      {"tty:/nonexistent/tty", "No such file or directory"},
      {"tty:/dev/null", "not a terminal"},
      {"seq:sideways", "unknown option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::string why = "stale";
    EXPECT_EQ(openlink(c.spec, why), nullptr);
    if (c.reason.empty())
      EXPECT_EQ(why, "");
    else
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(LinkSpec, DescriptionsAreReadWithoutOpeningAnything) {
  struct Case {
    std::string text, kind;
    bool jack;
    std::string inport, outport, inpath, outpath, path;
  } cases[] = {
      {"seq", "seq", false, "", "", "", "", ""},
      {"seq:jack", "seq", true, "", "", "", "", ""},
      {"seq:jack,alsa", "seq", false, "", "", "", "", ""},
      {"seq:in=Keystation,out=FLUID Synth", "seq", false, "Keystation", "FLUID Synth", "", "", ""},
      {"tty:/dev/ttyUSB0", "tty", false, "", "", "", "", "/dev/ttyUSB0"},
      {"tty:a:b", "tty", false, "", "", "", "", "a:b"},
      {"fifo:in=/tmp/a,out=/tmp/b", "fifo", false, "", "", "/tmp/a", "/tmp/b", ""},
      {"fifo:out=/tmp/x,y,in=/tmp/z", "fifo", false, "", "", "/tmp/z", "/tmp/x,y", ""},
      {"song:demo.mid", "song", false, "", "", "", "", "demo.mid"},
      {"none", "none", false, "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LinkSpec s;
    std::string why = "stale";
    ASSERT_TRUE(parselink(c.text, s, why)) << why;
    EXPECT_EQ(why, "");
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.kindname(), c.kind);
    EXPECT_EQ(s.jack, c.jack);
    EXPECT_EQ(s.inport, c.inport);
    EXPECT_EQ(s.outport, c.outport);
    EXPECT_EQ(s.inpath, c.inpath);
    EXPECT_EQ(s.outpath, c.outpath);
    EXPECT_EQ(s.path, c.path);
  }
  // A kind the table does not have is named with those it has.
  LinkSpec s;
  std::string why;
  EXPECT_FALSE(parselink("midi:x", s, why));
  EXPECT_EQ(why, "unknown kind of link (seq, tty, fifo, song or none)");
}

TEST(OpenLink, SequencerWithoutAlsaSaysSo) {
  if (seqreachable()) GTEST_SKIP() << "this machine has an ALSA sequencer";
  std::string why;
  EXPECT_EQ(openlink("seq", why), nullptr);
  EXPECT_NE(why.find("no ALSA sequencer reachable"), std::string::npos) << why;
}

}  // namespace
