// The window of a live run on a real X server keeping up while MIDI streams in through a FIFO
// link. (What the screen shows of notes, keys and voices is in tests/e2e/user.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/liverun.h"
#include "tests/e2e/xserver.h"
#include "tests/support/runprog.h"

namespace {

constexpr uint32_t kRed = 0xFF0000;  // entry 191, a velocity of 126 or 127

int rowy(int channel) { return 9 + 9 * channel; }

// A live run with its window on x, its MPU-401 behind the FIFO pair, set up and reading.
struct WindowRun {
  WindowRun(const Xvfb& x, const TempDir& d, FifoPeer& peer, std::vector<std::string> args)
      : run(args,
            {{"DISPLAY", x.display()},
             {"KEYRELAY_VIDEO", "window"},
             {"SDL_VIDEODRIVER", "x11"},
             {"KEYRELAY_SCALE", "2"},
             {"KEYRELAY_MPU", peer.spec()},
             {"KEYRELAY_SCREENSHOT", d / "last.png"}},
            d.path()) {
    ready = run.waitready();
    id = keyrelaywindow(x.display());
    if (!id.empty()) xdotool(x.display(), {"windowfocus", "--sync", id});
  }
  LiveRun run;
  bool ready = false;
  std::string id;
};

// Waits until the window shows what ok wants; false when it did not within ms.
template <class Pred>
bool windowshows(WindowView& v, Pred ok, int ms = 10000) {
  return waituntil([&] { return v.grab() && ok(v); }, ms, 5);
}

// A pitch-bend message redraws every sounding note of its channel. With all 128 notes of a
// channel sounding and bends pouring in faster than the program can draw them, it never waits
// for input; a note it draws must still reach the window while the stream goes on, and Esc
// from the window must still end the run.
TEST(Screen, WindowFollowsWhileMidiStreams) {
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempDir d;
  FifoPeer peer(d);
  ASSERT_GE(fcntl(peer.tokr, F_SETPIPE_SZ, 1 << 20), 1 << 19) << "room for the whole stream";
  WindowRun w(x, d, peer, {});
  ASSERT_TRUE(w.ready) << readfile(d / "stderr");
  ASSERT_FALSE(w.id.empty());
  ASSERT_EQ(readbytes(peer.fromkr, 128, 5000, 0).size(), 128u);
  std::string notes;
  for (int n = 0; n < 128; n++) notes += std::string{'\x90', char(n), '\x40'};
  ASSERT_EQ(peer.roundtrip(notes, notes.size()), notes);

  std::atomic<bool> stop{false};
  std::thread drain([&] {
    char buf[65536];
    while (!stop) {
      pollfd p{peer.fromkr, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && read(peer.fromkr, buf, sizeof buf) < 0) break;
    }
  });
  // A thousand bends, channel 6's C4, then bends for some seconds more.
  std::string stream;
  auto bends = [&stream](size_t upto) {
    for (int i = 0; stream.size() < upto; i++)
      stream += std::string{'\xE0', char(i & 0x7F), char(((i >> 7) & 0x1F) | 0x20)};
  };
  bends(3000);
  stream += "\x95\x3c\x7f";
  bends(300000);
  fcntl(peer.tokr, F_SETFL, O_NONBLOCK);
  ASSERT_EQ(write(peer.tokr, stream.data(), stream.size()), ssize_t(stream.size()));

  WindowView view(x.display(), w.id);
  int left = 0;
  EXPECT_TRUE(windowshows(view, [&](WindowView& v) {
    ioctl(peer.tokr, FIONREAD, &left);
    return v.framepixel(173, rowy(5)) == kRed;
  })) << "the note never reached the window";
  EXPECT_GT(left, 0) << "the window showed the note only once the stream had run dry";

  xdotool(x.display(), {"key", "Escape"});
  EXPECT_EQ(w.run.wait(20000), 0);
  ioctl(peer.tokr, FIONREAD, &left);
  EXPECT_GT(left, 0) << "Esc was taken only once the stream had run dry";
  stop = true;
  drain.join();
}

}  // namespace
