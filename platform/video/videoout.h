// The display of the emulated PC: which presenter shows the video card's frame, and the
// screenshots of it.
//
// With a graphics mode up, the frame is shown in a window (SDL2) when a display can be
// reached, else in the terminal when standard output is one (libchafa), else nowhere;
// KEYRELAY_VIDEO chooses one of them instead. The presenter opens with the first graphics mode
// and shows text mode 3 as well; it closes when the run ends (videostop: the program's
// displayend, or exit). The end of every graphics mode writes KEYRELAY_SCREENSHOT with the
// mode's last frame, whatever shows it.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/vga.h"

namespace platform {

class ScreenWindow;
class TermView;

enum class VideoChoice { Auto, Window, Terminal, None };

struct VideoSettings {
  VideoChoice video = VideoChoice::Auto;  // KEYRELAY_VIDEO: window, terminal or none
  int scale = 3;           // KEYRELAY_SCALE: the window is 320 x 240 times this
  std::string screenshot;  // KEYRELAY_SCREENSHOT: written with the last frame of a graphics mode
};
VideoSettings videosettings();  // from the environment

class VideoOut : public VideoListener {
 public:
  VideoOut(VideoCard& card, VideoSettings settings);
  ~VideoOut() override;
  VideoOut(const VideoOut&) = delete;
  VideoOut& operator=(const VideoOut&) = delete;

  void modeending() override;
  void modeset() override;

  // The line under the terminal's picture: the port in use and its link.
  void setstatus(const std::string& text);

  // The presenter in use, null while there is none.
  ScreenWindow* window() const { return window_.get(); }
  TermView* term() const { return term_.get(); }

 private:
  bool openwindow();
  bool openterm();

  VideoCard& card_;
  VideoSettings settings_;
  std::string status_;
  bool nowindow_ = false;  // a window was tried and could not open: no use asking again
  bool shotreported_ = false;  // a screenshot that could not be written was reported
  std::unique_ptr<ScreenWindow> window_;
  std::unique_ptr<TermView> term_;
};

// Brings up the display of the machine in use (idempotent); it goes with its machine, at
// videostop, or at exit.
void videostart();
void videostop();
// The status line of the machine in use's display, once it is started.
void videostatus(const std::string& text);

}  // namespace platform
