// A synthesiser that reads nothing: keyrelay's echo has nowhere to go while a keyboard keeps
// playing, through each card. The run keeps taking the stream, drops what the wire does not
// take (saying so once), and ends at once on Esc or SIGTERM with its settings written. One that
// stops reading for a while and reads again is left with no note sounding and hears no note
// played long before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "midi/midiwire.h"
#include "tests/faults/links_wire.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

using namespace links;

// Far more than the wire and the link's queue hold.
constexpr size_t kFlood = 300000;

struct Wire {
  const char* card;
  // Sets the run's machine up with a peer that never reads; gives the fd to feed notes into
  // and the link's name as reported.
  std::function<int(const TempDir&, std::vector<std::pair<std::string, std::string>>&,
                    std::string&)>
      setup;
};

TEST(StalledReader, EscAndSigtermEndTheRunAtOnce) {
  std::unique_ptr<FifoPeer> fifo;
  std::unique_ptr<Line> line;
  auto fifopeer = [&](const TempDir& d, std::string& name) {
    fifo = std::make_unique<FifoPeer>(d);
    fcntl(fifo->tokr, F_SETFL, O_NONBLOCK);
    name = fifo->spec();
    return fifo->tokr;
  };
  const Wire wires[] = {
      {"MPU-401",
       [&](const TempDir& d, auto& env, std::string& name) {
         int fd = fifopeer(d, name);
         env = {{"KEYRELAY_MPU", name}};
         return fd;
       }},
      {"Sound Blaster",
       [&](const TempDir& d, auto& env, std::string& name) {
         int fd = fifopeer(d, name);
         env = {{"BLASTER", "A220 I5 D1"}, {"KEYRELAY_SB", name}, {"KEYRELAY_MPU", "none"}};
         return fd;
       }},
      {"serial port",
       [&](const TempDir& d, auto& env, std::string& name) {
         line = std::make_unique<Line>(d / "synth");
         name = "tty:" + d / "synth";
         env = {{"COM", "1"}, {"KEYRELAY_COM1", name}, {"KEYRELAY_MPU", "none"}};
         return line->master;
       }},
  };
  for (const Wire& w : wires) {
    for (int sig : {0, SIGTERM}) {
      SCOPED_TRACE(std::string(w.card) + (sig ? ", SIGTERM" : ", Esc"));
      TempDir d;
      std::vector<std::pair<std::string, std::string>> env;
      std::string name;
      int tokr = w.setup(d, env, name);
      LiveRun run({}, env, d.path());
      ASSERT_TRUE(run.waitready());
      {
        Feeder keyboard(tokr);
        EXPECT_TRUE(keyboard.waitfed(kFlood)) << "keyrelay took only " << keyboard.fed() << " bytes";
        long long t0 = monotonicms();
        if (sig)
          run.signal(sig);
        else
          run.type("\x1b");
        int code = run.wait(int(kEndMs * kSlack * 4));
        long long took = monotonicms() - t0;
        EXPECT_EQ(code, 0);
        EXPECT_LT(took, kEndMs * kSlack) << "from the key or signal to the exit";
        std::printf("[ figures  ] %s, %s: exit %lld ms after it, %zu bytes fed\n", w.card,
                    sig ? "SIGTERM" : "Esc", took, keyboard.fed());
      }
      EXPECT_NE(readfile(d / "keyrelay.cfg").find("KeyLayout="), std::string::npos);
      EXPECT_EQ(readfile(d / "stderr"),
                "keyrelay: " + name + ": the output is not being taken; what does not fit is "
                "dropped\n");
      fifo.reset();
      line.reset();
    }
  }
}

// A keyboard at a steady rate of note pairs, each note on carrying the millisecond it was
// played in its key and velocity; half the note offs are note ons of velocity 0.
class TimedNotes {
 public:
  static constexpr int64_t kPeriodMs = 128 * 127;
  TimedNotes(int fd, int pairspersecond)
      : fd_(fd), rate_(pairspersecond), t0_(monotonicms()), thread_([this] { run(); }) {}
  ~TimedNotes() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long long t0() const { return t0_; }
  // When a note on heard at ms (on the same clock) was played.
  int64_t playedat(uint8_t key, uint8_t vel, int64_t ms) const {
    int64_t code = key * 127 + vel - 1, t = ms - t0_;
    return ms - ((t - code) % kPeriodMs + kPeriodMs) % kPeriodMs;
  }

 private:
  void run() {
    long long pairs = 0;
    while (!stop_) {
      long long now = monotonicms();
      std::vector<uint8_t> out;
      for (long long due = (now - t0_) * rate_ / 1000; pairs < due; pairs++) {
        int64_t code = (now - t0_) % kPeriodMs;
        uint8_t ch = uint8_t(pairs % 16), key = uint8_t(code / 127), vel = uint8_t(1 + code % 127);
        out.insert(out.end(), {uint8_t(0x90 | ch), key, vel});
        if (pairs % 2)
          out.insert(out.end(), {uint8_t(0x80 | ch), key, 0x40});
        else
          out.insert(out.end(), {uint8_t(0x90 | ch), key, 0x00});
      }
      for (size_t at = 0; at < out.size() && !stop_;) {
        ssize_t n = write(fd_, out.data() + at, out.size() - at);
        if (n > 0) at += size_t(n);
      }
      usleep(1000);
    }
  }
  int fd_, rate_;
  long long t0_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The synthesiser's side of the FIFO: reads all it is given, with the time it came, except
// while held; notes per channel and key, and the note ons that came late.
class Synth {
 public:
  explicit Synth(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Synth() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void hold(bool held) { held_ = held; }
  // Bytes that came so far; from the resume on, what the pipe held then came first.
  size_t got() {
    std::lock_guard<std::mutex> l(m_);
    return bytes_.size();
  }
  // What the pipe holds now: bytes keyrelay wrote before, on the wire as it were.
  size_t onwire() const {
    int n = 0;
    return ioctl(fd_, FIONREAD, &n) == 0 ? size_t(n) : 0;
  }
  // Takes what is still in the pipe, after keyrelay ended.
  void drain() { take(); }

  struct Heard {
    int sounding = 0, stray = 0, ons = 0, late = 0;
    int64_t worstms = 0;
  };
  // Note ons from byte `from` on count as late when they came more than limitms after they
  // were played.
  Heard hear(const TimedNotes& keys, size_t from, int64_t limitms) {
    std::lock_guard<std::mutex> l(m_);
    Heard h;
    std::map<int, int> on;
    uint8_t running = 0, msg[3] = {};
    int need = 0, have = 0;
    size_t start = 0;
    for (size_t i = 0; i < bytes_.size(); i++) {
      uint8_t b = bytes_[i];
      if (b >= 0xF8) continue;
      if (b & 0x80) {
        if (need > 0) h.stray++;
        running = b < 0xF0 ? b : 0;
        msg[0] = b;
        have = 1;
        need = midiwire::datalength(b);
        start = i;
        continue;
      }
      if (need == 0) {
        if (!running) {
          h.stray++;
          continue;
        }
        msg[0] = running;
        have = 1;
        need = midiwire::datalength(running);
        start = i;
      }
      if (have < 3) msg[have++] = b;
      if (need < 0 || --need > 0) continue;
      int type = msg[0] & 0xF0, k = (msg[0] & 0x0F) * 128 + msg[1];
      if (type == 0x90 && msg[2] > 0) {
        on[k]++;
        if (start >= from) {
          h.ons++;
          int64_t age = times_[i] - keys.playedat(msg[1], msg[2], times_[i]);
          h.worstms = std::max(h.worstms, age);
          h.late += age > limitms;
        }
      } else if (type == 0x80 || type == 0x90) {
        on[k] = std::max(0, on[k] - 1);
      } else if (type == 0xB0 && (msg[1] == 120 || msg[1] == 123)) {
        for (auto& [key, n] : on)
          if (key / 128 == (msg[0] & 0x0F)) n = 0;
      }
    }
    for (auto& [key, n] : on) h.sounding += n;
    return h;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (held_ || poll(&p, 1, 20) <= 0) {
        if (held_) usleep(2000);
        continue;
      }
      take();
    }
  }
  void take() {
    uint8_t buf[4096];
    ssize_t n;
    while ((n = read(fd_, buf, sizeof buf)) > 0) {
      long long now = monotonicms();
      std::lock_guard<std::mutex> l(m_);
      bytes_.insert(bytes_.end(), buf, buf + n);
      times_.insert(times_.end(), size_t(n), now);
    }
  }
  int fd_;
  std::atomic<bool> stop_{false}, held_{false};
  std::mutex m_;
  std::vector<uint8_t> bytes_;
  std::vector<long long> times_;
  std::thread thread_;
};

// The synthesiser stops reading for 6 s while the keyboard plays 5,000 note pairs a second,
// then reads again: what keyrelay held back is dropped so that no note is left sounding (its
// note off dropped while its note on went out), and what comes after the resume, the pipe's
// own share included, is no older than 100 ms.
TEST(StalledReader, OneThatResumesHearsNoStaleNoteAndNoneIsLeftSounding) {
  constexpr int kPairs = 5000;
  constexpr int64_t kStaleMs = 100;
  TempDir d;
  FifoPeer fifo(d);
  LiveRun run({}, {{"KEYRELAY_MPU", fifo.spec()}}, d.path());
  ASSERT_TRUE(run.waitready());
  Synth synth(fifo.fromkr);
  TimedNotes keys(fifo.tokr, kPairs);
  auto waitgot = [&](size_t n) {
    for (long long end = monotonicms() + 10000; synth.got() < n; usleep(2000))
      if (monotonicms() > end) return false;
    return true;
  };
  ASSERT_TRUE(waitgot(30000)) << "keyrelay echoed only " << synth.got() << " bytes";
  synth.hold(true);
  usleep(6000000);  // the stall itself
  const size_t inpipe = synth.onwire();
  const size_t resumed = synth.got();
  synth.hold(false);
  // Two more seconds of playing after what the pipe held.
  ASSERT_TRUE(waitgot(resumed + 2 * kPairs * 6 / 2)) << "the echo did not come back";
  long long until = monotonicms() + 2000;
  while (monotonicms() < until) usleep(10000);
  keys.stop();
  run.type("\x1b");
  EXPECT_EQ(run.wait(int(kEndMs * kSlack * 4)), 0);
  synth.stop();
  synth.drain();

  Synth::Heard h = synth.hear(keys, resumed, int64_t(kStaleMs * kSlack));
  std::printf("[ figures  ] %zu bytes heard, %zu in the pipe at the resume, %d note ons after "
              "it, the oldest %lld ms\n",
              synth.got(), inpipe, h.ons, (long long)h.worstms);
  EXPECT_EQ(h.stray, 0) << "the stream was torn";
  EXPECT_EQ(h.sounding, 0) << "notes left sounding at the end";
  EXPECT_GT(h.ons, kPairs / 2) << "too few notes heard after the resume";
  EXPECT_EQ(h.late, 0) << "note ons heard late after the resume; the oldest came "
                       << h.worstms << " ms after it was played";
  EXPECT_EQ(readfile(d / "stderr"), "keyrelay: " + fifo.spec() +
                                        ": the output is not being taken; what does not fit "
                                        "is dropped\n");
}

}  // namespace
