// A real window (SDL2) that shows the video card's frame through its DAC, and text mode 3
// through the card's font (textframe), brings the keys typed into it to the keyboard, and
// saves screenshots of what it shows on its hotkey. The display (videoout) opens it with a
// graphics mode and closes it when the run ends.
//
// It is refreshed from the machine's idle path, at most 70 times a second and only when the
// frame, the palette or the mode changed, and then converts and uploads only the rows that
// differ from what it shows; an idle machine is woken for it only then. Without a display it
// does not open, and says nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/pacer.h"
#include "platform/machine/vga.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

// The key in the window that saves a screenshot; the program never sees it.
constexpr const char* kScreenshotKey = "F12";

class ScreenWindow : public Wakeable {
 public:
  // Not open yet; scale: the window is 320 x 240 times this.
  ScreenWindow(VideoCard& card, int scale);
  ~ScreenWindow() override;
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  // False when no window could be had (no display, or SDL could not make one).
  bool open();
  // "keyrelay - " and the status line, while the window is open.
  void settitle(const std::string& status);
  void close();
  // The idle path: window events, then a refresh when one is due.
  void idle();
  // Draws the frame now when it changed (or always, with force); true when it drew.
  bool present(bool force = false);
  bool isopen() const { return win_ != nullptr; }
  // The SDL window while open, for whoever looks at what it shows (tests).
  SDL_Window* sdlwindow() const { return win_; }
  // Writes what it shows (the frame, or the text as drawn) as keyrelay-NNN.png in the current folder (the hotkey's action); what the
  // title then shows: the name, or the name and why it was not written.
  std::string savescreenshot();

  int wakefd() const override { return xfd_; }
  void onwake(short) override { pumpevents(); }
  // The next refresh while the frame differs from what the window shows or events wait; with
  // no descriptor to wake on, the next look for events.
  int64_t due() override;

 private:
  void pumpevents();
  // Whether a refresh would show anything new.
  bool changed();
  // True once the display has gone; the first time, the window closes and the run ends.
  bool checklost();

  VideoCard& card_;
  int scale_;
  bool sdlfailed_ = false;
  bool sdlup_ = false;
  bool lost_ = false;
  SDL_Window* win_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texw_ = 0, texh_ = 0;
  int xfd_ = -1;
  PaceHandle fdwatch_, hook_;
  int64_t nextframe_ = 0;
  int64_t looked_ = 0;  // the last look for events and changes
  // What the window shows now, to tell whether a refresh is needed and of which rows: the
  // texture's pixels as colour indices, and in text mode the screen's characters.
  std::vector<uint8_t> drawn_, showntext_;
  uint32_t shownpal_ = 0, shownmode_ = 0, shownfont_ = 0;
  bool dirty_ = true;
  std::vector<uint8_t> textpx_;  // text mode as pixels
  uint32_t lut_[256] = {};
  uint32_t lutpal_ = ~0u;
};

}  // namespace platform
