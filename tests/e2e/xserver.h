// An X server for end-to-end tests (Xvfb, started and stopped by the test), xdotool against it,
// and what a window on it shows, read back from the server.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/runprog.h"

// An X server of its own on a display number it picks itself (-displayfd), stopped at the end.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0), dup2(null, 1), dup2(null, 2);
      setpgid(0, 0);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Asks the window to close as a window manager's close button does: WM_DELETE_WINDOW.
inline bool askclose(const std::string& display, const std::string& id) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = Window(std::stoul(id));
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  bool sent = XSendEvent(dpy, e.xclient.window, False, NoEventMask, &e) != 0;
  XCloseDisplay(dpy);
  return sent;
}

inline RunResult xdotool(const std::string& display, const std::vector<std::string>& args) {
  RunOptions o;
  o.env = {{"DISPLAY", display}};
  o.timeoutms = 10000;
  return runprog("/usr/bin/xdotool", args, o);
}

// The id of keyrelay's window once it shows (its title is "keyrelay" or "keyrelay - ..."), ""
// when none came within xdotool's bound.
inline std::string keyrelaywindow(const std::string& display) {
  RunResult found = xdotool(display, {"search", "--sync", "--name", "^keyrelay( - .*)?$"});
  return found.out.substr(0, found.out.find('\n'));
}

// What a window shows, as 0xRRGGBB per pixel, read from the server.
class WindowView {
 public:
  WindowView(const std::string& display, const std::string& id)
      : dpy_(XOpenDisplay(display.c_str())), win_(id.empty() ? 0 : Window(std::stoul(id))) {}
  ~WindowView() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  WindowView(const WindowView&) = delete;
  WindowView& operator=(const WindowView&) = delete;

  // Fetches the window's contents; false when there is no such window.
  bool grab() {
    if (!dpy_ || !win_) return false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, win_, &a)) return false;
    XImage* img =
        XGetImage(dpy_, win_, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return false;
    w_ = a.width;
    h_ = a.height;
    pixels_.resize(size_t(w_) * h_);
    for (int y = 0; y < h_; y++)
      for (int x = 0; x < w_; x++)
        pixels_[size_t(y) * w_ + x] = uint32_t(XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return true;
  }
  int width() const { return w_; }
  int height() const { return h_; }
  uint32_t at(int x, int y) const {
    return x >= 0 && x < w_ && y >= 0 && y < h_ ? pixels_[size_t(y) * w_ + x] : 0xFFFFFFFF;
  }
  // The centre of a pixel of a 320 x 200 frame shown as a 4:3 picture centred in the window.
  uint32_t framepixel(int x, int y) const {
    int pw = std::min(w_, h_ * 4 / 3), ph = pw * 3 / 4;
    int ox = (w_ - pw) / 2, oy = (h_ - ph) / 2;
    return at(ox + (2 * x + 1) * pw / 640, oy + (2 * y + 1) * ph / 400);
  }

 private:
  Display* dpy_;
  Window win_;
  int w_ = 0, h_ = 0;
  std::vector<uint32_t> pixels_;
};
