// The window's display going away under a run with notes sounding: the window's client
// killed on the server (xdotool windowkill), and the X server itself gone. The run ends as
// at Esc, with the note offs, the settings and the recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/e2e/xserver.h"
#include "tests/support/livebytes.h"
#include "tests/support/liverun.h"
#include "tests/support/runprog.h"

namespace {

const size_t kVoices = 16 * 8;  // the bank and program of each channel, sent before the echo

enum class Loss { WindowKilled, ServerGone };

TEST(AppDisplayFaults, LosingTheDisplayEndsTheRunAsEscDoes) {
  for (Loss loss : {Loss::WindowKilled, Loss::ServerGone}) {
    const char* what = loss == Loss::WindowKilled ? "window killed" : "server gone";
    auto x = std::make_unique<Xvfb>();
    ASSERT_FALSE(x->display().empty()) << "Xvfb did not start";
    TempDir d;
    FifoPeer peer(d);
    LiveRun run({"-cfg", d / "s.cfg"},
                {{"DISPLAY", x->display()}, {"KEYRELAY_VIDEO", "window"},
                 {"KEYRELAY_MPU", peer.spec()}, {"KEYRELAY_RECORD", d / "rec.mid"},
                 {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}},
                d.path());
    ASSERT_TRUE(run.waitready()) << what << ": " << readfile(d / "stderr");
    ASSERT_EQ(readbytes(peer.fromkr, kVoices, 5000, 0).size(), kVoices) << what;
    std::string id = keyrelaywindow(x->display());
    ASSERT_FALSE(id.empty()) << what;

    const std::string ons = bytes({0x90, 0x3C, 0x40, 0x99, 0x24, 0x7F, 0x9F, 0x7F, 0x01});
    const std::string offs = bytes({0x80, 0x3C, 0x00, 0x89, 0x24, 0x00, 0x8F, 0x7F, 0x00});
    ASSERT_EQ(hex(peer.roundtrip(ons, ons.size())), hex(ons)) << what;

    if (loss == Loss::WindowKilled)
      xdotool(x->display(), {"windowkill", id});
    else
      x.reset();  // the server ends, and with it every connection
    EXPECT_EQ(hex(readbytes(peer.fromkr, offs.size(), 10000)), hex(offs)) << what;
    EXPECT_EQ(run.wait(10000), 0) << what;

    std::string err = readfile(d / "stderr");
    EXPECT_EQ(err.find("X connection"), std::string::npos) << what << ": " << err;
    EXPECT_NE(err.find("keyrelay: the display :"), std::string::npos) << what << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << what << ": " << err;
    std::string cfg = readfile(d / "s.cfg");
    EXPECT_EQ(std::count(cfg.begin(), cfg.end(), '\n'), 50) << what;
    // A finished recording: its track ends with end of track after the note offs.
    std::string rec = readfile(d / "rec.mid");
    EXPECT_EQ(rec.substr(0, 4), "MThd") << what;
    ASSERT_GE(rec.size(), 3u) << what;
    EXPECT_EQ(hex(rec.substr(rec.size() - 3)), "FF 2F 00") << what;
  }
}

}  // namespace
