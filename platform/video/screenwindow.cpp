#include "platform/video/screenwindow.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/machine/say.h"
#include "platform/video/pngfile.h"
#include "platform/video/textframe.h"
#include "platform/video/xguard.h"

namespace platform {
namespace {

constexpr int64_t kFrameUs = 1000000 / 70;
constexpr int64_t kLookUs = kFrameUs / 4;  // after a look that found nothing to draw
// How often events are fetched where no descriptor tells of them.
constexpr int64_t kEventsUs = 1000000 / 20;
constexpr const char* kTitle = "keyrelay";

// A display SDL could reach. Without one SDL is not even asked: its fallbacks (a console
// framebuffer among them) are not what anyone wants from a program run in a terminal.
bool displayreachable() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* s = std::getenv(v);
    if (s && *s) return true;
  }
  return false;
}

// The console code of a key that is not text (text comes as SDL_TEXTINPUT), or -1; for
// cursor and function keys 0x100 | the PC scan code.
int keycode(const SDL_Keysym& k) {
  switch (k.sym) {
    case SDLK_ESCAPE: return 27;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_UP: return 0x100 | Scan::Up;
    case SDLK_DOWN: return 0x100 | Scan::Down;
    case SDLK_LEFT: return 0x100 | Scan::Left;
    case SDLK_RIGHT: return 0x100 | Scan::Right;
    case SDLK_HOME: return 0x100 | Scan::Home;
    case SDLK_END: return 0x100 | Scan::End;
    case SDLK_PAGEUP: return 0x100 | Scan::PgUp;
    case SDLK_PAGEDOWN: return 0x100 | Scan::PgDn;
    case SDLK_INSERT: return 0x100 | Scan::Ins;
    case SDLK_DELETE: return 0x100 | Scan::Del;
    case SDLK_F11: return 0x100 | Scan::F11;
    default: break;
  }
  // SDL numbers F1 to F10 consecutively, and the scan codes are counted up the same way: F3 gives
  // 0x100 | (Scan::F1 + 2).
  if (k.sym >= SDLK_F1 && k.sym <= SDLK_F10) return 0x100 | (Scan::F1 + (k.sym - SDLK_F1));
  // Control and a letter, which gives no text.
  if ((k.mod & KMOD_CTRL) && k.sym >= SDLK_a && k.sym <= SDLK_z) return 1 + (k.sym - SDLK_a);
  return -1;
}

// A code with bit 0x100 goes in as two bytes, a 0 and then the scan code; the cast drops the flag
// bit.
void push(int code) {
  Keyboard& k = machine().keyboard;
  if (code & 0x100) k.push(0);
  k.push(uint8_t(code));
}

}  // namespace

ScreenWindow::ScreenWindow(VideoCard& card, int scale) : card_(card), scale_(scale) {
  hook_ = addidlehook([this] { idle(); });
}

ScreenWindow::~ScreenWindow() {
  close();
  // Closing a connection that broke would talk to the server again.
  if (sdlup_ && !lost_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (sdlup_) unguardx();
}

void ScreenWindow::settitle(const std::string& status) {
  if (!win_ || lost_) return;
  std::string title = status.empty() ? kTitle : std::string(kTitle) + " - " + status;
  SDL_SetWindowTitle(win_, title.c_str());
}

bool ScreenWindow::open() {
  if (win_) return true;
  if (sdlfailed_ || lost_) return false;
  if (!sdlup_) {
    if (!displayreachable()) {
      sdlfailed_ = true;
      return false;
    }
    // The console owns SIGINT and SIGTERM; a refresh never waits for the screen's retrace.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      sdlfailed_ = true;
      return false;
    }
    sdlup_ = true;
  }
  int w = 320 * scale_, h = 240 * scale_;
  win_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                          SDL_WINDOW_RESIZABLE);
  if (win_) renderer_ = SDL_CreateRenderer(win_, -1, 0);
  if (win_ && !renderer_) renderer_ = SDL_CreateRenderer(win_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    close();
    sdlfailed_ = true;
    return false;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Events wake the machine through the X connection; elsewhere they are fetched with each
  // refresh tick.
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (SDL_GetWindowWMInfo(win_, &wm) && wm.subsystem == SDL_SYSWM_X11) {
    xfd_ = ConnectionNumber(wm.info.x11.display);
    guardx(wm.info.x11.display);
  }
  fdwatch_ = watch(*this);
  dirty_ = true;
  return true;
}

void ScreenWindow::close() {
  checklost();
  fdwatch_.reset();
  xfd_ = -1;
  if (!lost_) {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (win_) SDL_DestroyWindow(win_);
  }
  texture_ = nullptr;
  renderer_ = nullptr;
  win_ = nullptr;
  texw_ = texh_ = 0;
  if (sdlup_ && !lost_) {
    SDL_PumpEvents();  // lets the server see the window go at once
    checklost();
  }
}

bool ScreenWindow::checklost() {
  if (lost_) return true;
  if (xwindowgone()) {
    // Destroyed by another program: the run ends as closing it does; what SDL still does with
    // the window fails quietly.
    lost_ = true;
    push(27);
    return true;
  }
  if (!xbroken()) return false;
  // The run ends as at Esc, with its note offs and files; SDL's objects stay as they are,
  // since freeing them would use the connection.
  lost_ = true;
  say("the display %s went away", xname().c_str());
  push(27);
  close();
  return true;
}

void ScreenWindow::pumpevents() {
  if (!win_) return;
  SDL_Event e;
  while (SDL_PollEvent(&e) && !checklost()) {
    switch (e.type) {
      case SDL_QUIT:
        push(27);  // closing the window ends the run as Esc does
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) push(27);
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          dirty_ = true;
        break;
      case SDL_RENDER_TARGETS_RESET:  // the texture's pixels may be gone
        dirty_ = true;
        break;
      case SDL_RENDER_DEVICE_RESET:  // and with a new device, the texture itself
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        texw_ = texh_ = 0;
        dirty_ = true;
        break;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_F12) {
          std::string name = savescreenshot();
          if (!name.empty()) SDL_SetWindowTitle(win_, (std::string(kTitle) + " - " + name).c_str());
        } else if (int code = keycode(e.key.keysym); code >= 0) {
          push(code);
        }
        break;
      case SDL_TEXTINPUT:
        // Plain ASCII only: the program reads code page 437, not UTF-8.
        for (const char* c = e.text.text; *c; c++)
          if (uint8_t(*c) < 0x80) push(uint8_t(*c));
        break;
      default:
        break;
    }
  }
  checklost();
}

bool ScreenWindow::changed() {
  if (dirty_ || card_.palversion() != shownpal_ || card_.modeversion() != shownmode_) return true;
  if (!card_.graphics())
    return card_.fontversion() != shownfont_ || showntext_.size() != VideoCard::kTextSize ||
           std::memcmp(card_.text(), showntext_.data(), VideoCard::kTextSize) != 0;
  int w = card_.width(), h = card_.height(), pitch = card_.pitch();
  if (drawn_.size() != size_t(w) * h) return true;
  const uint8_t* f = card_.frame();
  for (int y = 0; y < h; y++)
    if (std::memcmp(f + size_t(y) * pitch, drawn_.data() + size_t(y) * w, size_t(w)) != 0)
      return true;
  return false;
}

bool ScreenWindow::present(bool force) {
  if (!win_ || lost_) return false;
  // What shows changed even where no pixel did.
  bool redraw = force || dirty_ || card_.palversion() != shownpal_ ||
                card_.modeversion() != shownmode_;
  int w = card_.width(), h = card_.height(), pitch = card_.pitch();
  const uint8_t* f;
  if (card_.graphics()) {
    f = card_.frame();
  } else {
    if (!redraw && card_.fontversion() == shownfont_ &&
        showntext_.size() == VideoCard::kTextSize &&
        std::memcmp(card_.text(), showntext_.data(), VideoCard::kTextSize) == 0)
      return false;
    // Text mode through the font, at its own 640 x 400 shown as 4:3 like every mode.
    textframe(card_, textpx_, w, h);
    f = textpx_.data();
    pitch = w;
  }
  // Only the rows that differ from the texture's are converted and uploaded; a new texture or
  // palette, or an exposed window, has them all redrawn.
  bool all = dirty_ || drawn_.size() != size_t(w) * h;
  if (!texture_ || texw_ != w || texh_ != h) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                 SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!texture_) return false;
    texw_ = w;
    texh_ = h;
    all = true;
  }
  if (lutpal_ != card_.palversion()) {
    const uint8_t* d = card_.dac();
    for (int i = 0; i < 256; i++)
      lut_[i] = 0xFF000000u | dacto8(d[3 * i]) << 16 | dacto8(d[3 * i + 1]) << 8 |
                dacto8(d[3 * i + 2]);
    lutpal_ = card_.palversion();
    all = true;
  }
  auto same = [&](int y) {
    return std::memcmp(f + size_t(y) * pitch, drawn_.data() + size_t(y) * w, size_t(w)) == 0;
  };
  int first = 0, last = h - 1;
  if (all) {
    drawn_.resize(size_t(w) * h);
  } else {
    while (first < h && same(first)) first++;
    while (last > first && same(last)) last--;
    if (first > last && !redraw && card_.graphics()) return false;
  }
  if (first <= last) {
    SDL_Rect rows{0, first, w, last - first + 1};
    void* dst;
    int dstpitch;
    if (SDL_LockTexture(texture_, &rows, &dst, &dstpitch) != 0) {
      dirty_ = true;
      return false;
    }
    for (int y = first; y <= last; y++) {
      const uint8_t* row = f + size_t(y) * pitch;
      std::memcpy(drawn_.data() + size_t(y) * w, row, size_t(w));
      uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) +
                                                  size_t(y - first) * size_t(dstpitch));
      for (int x = 0; x < w; x++) out[x] = lut_[row[x]];
    }
    SDL_UnlockTexture(texture_);
  }
  if (!card_.graphics()) {
    showntext_.assign(card_.text(), card_.text() + VideoCard::kTextSize);
    shownfont_ = card_.fontversion();
  }
  // A 4:3 picture, as large as the window allows, centred.
  int ww, wh;
  SDL_GetRendererOutputSize(renderer_, &ww, &wh);
  SDL_Rect dst;
  dst.w = std::min(ww, wh * 4 / 3);
  dst.h = dst.w * 3 / 4;
  dst.x = (ww - dst.w) / 2;
  dst.y = (wh - dst.h) / 2;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  SDL_RenderPresent(renderer_);
  shownpal_ = card_.palversion();
  shownmode_ = card_.modeversion();
  dirty_ = false;
  return true;
}

void ScreenWindow::idle() {
  if (!win_) return;
  int64_t now = nowus();
  if (now < nextframe_) return;
  looked_ = now;
  pumpevents();
  // A look that found nothing to draw keeps the next one near: after a wake the hooks run
  // before the program has drawn what woke it.
  nextframe_ = now + (present() ? kFrameUs : kLookUs);
  checklost();
}

int64_t ScreenWindow::due() {
  if (!win_ || lost_) return kNever;
  // Without a descriptor, events come only with a look.
  if (xfd_ < 0) return changed() ? nextframe_ : std::max(nextframe_, looked_ + kEventsUs);
  // Xlib reads events off the connection while it waits for a reply (a present, a title):
  // those the descriptor no longer shows are fetched now.
  SDL_PumpEvents();
  if (xbroken() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || changed()) return nextframe_;
  return kNever;
}

std::string ScreenWindow::savescreenshot() {
  for (int i = 1; i < 1000; i++) {
    char name[32];
    std::snprintf(name, sizeof name, "keyrelay-%03d.png", i);
    struct stat st;
    if (stat(name, &st) == 0) continue;
    std::string why;
    if (writescreenpng(card_, name, &why)) return name;
    return std::string(name) + ": " + why;
  }
  return "";
}

}  // namespace platform
