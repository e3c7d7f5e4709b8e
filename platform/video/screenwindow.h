// The display of the emulated PC: a real window (SDL2) that shows the video card's frame
// through its DAC while a graphics mode is up, brings the keys typed into it to the keyboard,
// and writes screenshots.
//
// The window opens with the first graphics mode and closes with text mode 3. It is refreshed
// from the machine's idle path, at most 70 times a second and only when the frame, the palette
// or the mode changed. Without a display (or with KEYRELAY_VIDEO=none) there is no window and
// no message; the frame still lives in the card's memory and screenshots still work.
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

struct VideoSettings {
  bool window = true;      // KEYRELAY_VIDEO: "none" turns the window off
  int scale = 3;           // KEYRELAY_SCALE: the window is 320 x 240 times this
  std::string screenshot;  // KEYRELAY_SCREENSHOT: written with the last frame of a graphics mode
};
VideoSettings videosettings();  // from the environment

// The key in the window that saves a screenshot; the program never sees it.
constexpr const char* kScreenshotKey = "F12";

class ScreenWindow : public VideoListener, public Wakeable {
 public:
  ScreenWindow(VideoCard& card, VideoSettings settings);
  ~ScreenWindow() override;
  ScreenWindow(const ScreenWindow&) = delete;
  ScreenWindow& operator=(const ScreenWindow&) = delete;

  // The idle path: window events, then a refresh when one is due.
  void idle();
  // Draws the frame now when it changed (or always, with force); true when it drew.
  bool present(bool force = false);
  bool isopen() const { return win_ != nullptr; }
  // Writes the frame as keyrelay-NNN.png in the current folder (the hotkey's action).
  std::string savescreenshot();

  void modeending() override;
  void modeset() override;
  int wakefd() const override { return xfd_; }
  void onwake(short) override { pumpevents(); }

 private:
  bool open();
  void close();
  void pumpevents();
  bool changed();

  VideoCard& card_;
  VideoSettings settings_;
  bool sdlfailed_ = false;
  bool sdlup_ = false;
  SDL_Window* win_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texw_ = 0, texh_ = 0;
  int xfd_ = -1;
  PaceHandle fdwatch_, hook_;
  int64_t nextframe_ = 0;
  // What the window shows now, to tell whether a refresh is needed.
  std::vector<uint8_t> shown_;
  uint32_t shownpal_ = 0, shownmode_ = 0;
  bool dirty_ = true;
  uint32_t lut_[256] = {};
  uint32_t lutpal_ = ~0u;
  std::vector<uint32_t> pixels_;
};

// Brings up the display of the machine in use (idempotent); it goes with its machine, or at
// exit.
void videostart();
void videostop();

}  // namespace platform
