#include "platform/video/videoout.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/environment.h"
#include "platform/machine/machine.h"
#include "platform/machine/say.h"
#include "platform/video/pngfile.h"
#include "platform/video/screenwindow.h"
#include "platform/video/termview.h"

namespace platform {

namespace {
constexpr int kMinScale = 1;
constexpr int kMaxScale = 16;
}  // namespace

VideoSettings videosettings() {
  VideoSettings s;
  // An empty value is unset; any other value not taken is said, since it changes what is seen.
  if (const char* v = givensetting(env::Video)) {
    if (std::strcmp(v, "window") == 0)
      s.video = VideoChoice::Window;
    else if (std::strcmp(v, "terminal") == 0)
      s.video = VideoChoice::Terminal;
    else if (std::strcmp(v, "none") == 0)
      s.video = VideoChoice::None;
    else
      say("KEYRELAY_VIDEO=%s: not window, terminal or none; ignored", v);
  }
  if (const char* v = givensetting(env::Scale)) {
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end != v && *end == 0 && n >= kMinScale && n <= kMaxScale)
      s.scale = int(n);
    else
      say("KEYRELAY_SCALE=%s: not a whole number from %d to %d; ignored", v, kMinScale, kMaxScale);
  }
  if (const char* v = setting(env::Screenshot)) s.screenshot = v;
  return s;
}

VideoOut::VideoOut(VideoCard& card, VideoSettings settings)
    : card_(card), settings_(std::move(settings)) {
  card_.setlistener(this);
  if (card_.graphics()) modeset();
}

VideoOut::~VideoOut() {
  if (card_.graphics()) modeending();
  card_.setlistener(nullptr);
  term_.reset();
  window_.reset();
}

void VideoOut::modeending() {
  if (settings_.screenshot.empty() || !card_.graphics()) return;
  std::string why;
  // Once a run: every graphics mode that ends tries again, a reason is worth one line.
  if (!writeframepng(card_, settings_.screenshot, &why) && !shotreported_) {
    say("KEYRELAY_SCREENSHOT=%s: %s", settings_.screenshot.c_str(), why.c_str());
    shotreported_ = true;
  }
}

bool VideoOut::openwindow() {
  if (nowindow_) return false;
  if (!window_) window_ = std::make_unique<ScreenWindow>(card_, settings_.scale);
  if (window_->open()) {
    window_->settitle(status_);
    return true;
  }
  window_.reset();
  nowindow_ = true;
  return false;
}

bool VideoOut::openterm() {
  // Terminal graphics go only where a terminal shows them, never into a pipe or a file.
  if (!isatty(STDOUT_FILENO)) return false;
  if (!term_) term_ = std::make_unique<TermView>(card_, STDOUT_FILENO);
  term_->setstatus(status_);
  if (term_->open()) return true;
  term_.reset();
  return false;
}

void VideoOut::modeset() {
  // Text mode is a screen of the run too (the text screen): what shows it stays open until
  // the run ends (videostop).
  if (!card_.graphics()) return;
  if (window_ && window_->isopen()) return;
  if (term_ && term_->isopen()) return;
  switch (settings_.video) {
    case VideoChoice::Auto:
      if (!openwindow()) openterm();
      break;
    case VideoChoice::Window:
      openwindow();
      break;
    case VideoChoice::Terminal:
      openterm();
      break;
    case VideoChoice::None:
      break;
  }
}

void VideoOut::setstatus(const std::string& text) {
  status_ = text;
  if (term_) term_->setstatus(text);
  if (window_) window_->settitle(text);
}

void videostart() {
  Machine& m = machine();
  if (m.display) return;
  m.display = makepart<VideoOut>(m.video, videosettings());
  // The display closes at exit, before the statics SDL relies on go; exit handlers are the
  // process's, so this one is registered once.
  static bool registered = false;
  if (!registered) registered = std::atexit(videostop) == 0;
}

void videostop() { machine().display.reset(); }

void videostatus(const std::string& text) {
  if (VideoOut* d = machine().display.get()) d->setstatus(text);
}

}  // namespace platform
