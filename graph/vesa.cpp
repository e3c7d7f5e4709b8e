/*
 * Wraps VESA BIOS functions as int10 calls and draws 8-bit runs straight into video memory. Each
 * wrapper loads its registers on top of vbe, runs call, and copies register results out only on
 * success and only through non-null pointers. The drawing routines meet in vesarun, which moves
 * window A along the run. theScreen.curbank caches the position of that window to spare BIOS
 * calls, so it has to agree with the hardware.
 */
#include "graph/vesa.h"

#include <algorithm>
#include <cstring>

#include "graph/display.h"
#include "platform/machine/vga.h"

namespace {

int16_t call(Regs& r) {
  int10(r);
  return r.ax == 0x004F ? 1 : 0;
}

Regs vbe(uint8_t function) {
  Regs r;
  r.ax = uint16_t(0x4F00 | function);
  return r;
}

}  // namespace

int16_t vesainfo(uint8_t* block) {
  Regs r = vbe(0x00);
  r.es = block;
  return call(r);
}

int16_t vesamodeinfo(uint16_t mode, ModeInfo* info) {
  Regs r = vbe(0x01);
  r.cx = mode;
  r.es = info;
  return call(r);
}

int16_t vesasetmode(uint16_t mode) {
  Regs r = vbe(0x02);
  r.bx = mode;
  // The -1 set below equals no window position, so the next vesarun sets the window anew; a failed
  // mode set leaves the cached position alone.
  if (!call(r)) return 0;
  theScreen.curbank = -1;  // a mode set puts the window back at position 0
  return 1;
}

int16_t vesagetmode(uint16_t* mode) {
  Regs r = vbe(0x03);
  int16_t ok = call(r);
  if (ok && mode) *mode = r.bx;
  return ok;
}

int16_t vesastatesize(uint16_t states, uint16_t* blocks) {
  Regs r = vbe(0x04);
  r.dx = 0;
  r.cx = states;
  int16_t ok = call(r);
  if (ok && blocks) *blocks = r.bx;
  return ok;
}

// The buffer must hold what vesastatesize gives for the same states: 3 blocks, for instance, are
// 192 bytes.
int16_t vesasavestate(uint16_t states, uint8_t* buffer) {
  Regs r = vbe(0x04);
  r.dx = 1;
  r.cx = states;
  r.es = buffer;
  return call(r);
}

int16_t vesarestorestate(uint16_t states, const uint8_t* buffer) {
  Regs r = vbe(0x04);
  r.dx = 2;
  r.cx = states;
  r.es = const_cast<uint8_t*>(buffer);
  return call(r);
}

int16_t vesagetwindow(uint8_t window, uint16_t* position) {
  Regs r = vbe(0x05);
  // The high byte of BX asks for reading and the low byte names the window, so window 1 gives
  // 0x0101.
  r.bx = uint16_t(0x0100 | window);
  int16_t ok = call(r);
  if (ok && position) *position = r.dx;
  return ok;
}

// theScreen.curbank is left to the caller; vesarun updates it itself.
int16_t vesasetwindow(uint8_t window, uint16_t position) {
  Regs r = vbe(0x05);
  r.bx = window;
  r.dx = position;
  if (!call(r)) return 0;
  uint16_t now = 0;
  return vesagetwindow(window, &now) && now == position;
}

namespace {
int16_t scanline(Regs& r, uint16_t* bytes, uint16_t* pixels, uint16_t* lines) {
  int16_t ok = call(r);
  if (ok) {
    if (bytes) *bytes = r.bx;
    if (pixels) *pixels = r.cx;
    if (lines) *lines = r.dx;
  }
  return ok;
}
}  // namespace

int16_t vesasetscanline(uint16_t pixels, uint16_t* bytes, uint16_t* gotpixels, uint16_t* lines) {
  Regs r = vbe(0x06);
  r.bx = 0;
  r.cx = pixels;
  return scanline(r, bytes, gotpixels, lines);
}

int16_t vesagetscanline(uint16_t* bytes, uint16_t* pixels, uint16_t* lines) {
  Regs r = vbe(0x06);
  r.bx = 1;
  return scanline(r, bytes, pixels, lines);
}

int16_t vesasetstart(uint16_t x, uint16_t y) {
  Regs r = vbe(0x07);
  r.bx = 0;
  r.cx = x;
  r.dx = y;
  return call(r);
}

int16_t vesagetstart(uint16_t* x, uint16_t* y) {
  Regs r = vbe(0x07);
  r.bx = 1;
  int16_t ok = call(r);
  if (ok) {
    if (x) *x = r.cx;
    if (y) *y = r.dx;
  }
  return ok;
}

int16_t vesasetdacwidth(uint8_t bits, uint8_t* got) {
  Regs r = vbe(0x08);
  // The width travels in the high byte, 8 as 0x0800, and the low byte 0 means set. The BIOS may
  // settle on another width, which is why got reads it back.
  r.bx = uint16_t(bits << 8);
  int16_t ok = call(r);
  if (ok && got) *got = uint8_t(r.bx >> 8);
  return ok;
}

int16_t vesagetdacwidth(uint8_t* bits) {
  Regs r = vbe(0x08);
  r.bx = 1;
  int16_t ok = call(r);
  if (ok && bits) *bits = uint8_t(r.bx >> 8);
  return ok;
}

// ---- direct drawing -------------------------------------------------------------------------

namespace {

// Walks the run of n pixels at (x, y) window by window through window A; each piece goes to
// put(window address, bytes done so far, piece length).
template <typename Put>
void vesarun(int16_t x, int16_t y, uint16_t n, Put put) {
  const ModeInfo& mi = theScreen.modeinfo;
  if (x < 0 || y < 0 || x >= mi.XResolution || y >= mi.YResolution) return;
  n = uint16_t(std::min<int>(n, mi.XResolution - x));
  uint32_t granularity = uint32_t(mi.WinGranularity ? mi.WinGranularity : 64) * 1024;
  uint32_t winsize = uint32_t(mi.WinSize ? mi.WinSize : 64) * 1024;
  uint8_t* window = segment(mi.WinASegment ? mi.WinASegment : 0xA000);
  if (!window) return;
  uint32_t a = uint32_t(y) * mi.BytesPerScanLine + uint32_t(x);
  for (uint16_t done = 0; done < n;) {
    // Positions count in granularity steps. With 640 bytes per line and 64 KB for both sizes, 640
    // pixels at row 102 start at 65280: 256 go out at position 0, then 384 at position 1. With 4
    // KB granularity they start at position 15, 3840 bytes into the window, and fit in one piece.
    uint32_t position = a / granularity;
    if (int32_t(position) != theScreen.curbank) {
      vesasetwindow(0, uint16_t(position));
      theScreen.curbank = int16_t(position);
    }
    uint32_t within = a - position * granularity;
    // This relies on the window being no smaller than its granularity: within then stays below
    // winsize, and each pass makes progress.
    uint16_t k = uint16_t(std::min<uint32_t>(n - done, winsize - within));
    put(window + within, done, k);
    done += k;
    a += k;
  }
}

}  // namespace

void vesafill(int16_t x, int16_t y, uint16_t n, uint8_t colour) {
  vesarun(x, y, n, [colour](uint8_t* to, uint16_t, uint16_t k) { std::memset(to, colour, k); });
}

void vesacopy(int16_t x, int16_t y, const uint8_t* bytes, uint16_t n) {
  if (!bytes) return;
  // Adding done keeps the source in step when a run is split between windows.
  vesarun(x, y, n,
          [bytes](uint8_t* to, uint16_t done, uint16_t k) { std::memcpy(to, bytes + done, k); });
}

void vesabox(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t colour) {
  // Cast to uint16_t, a width of -1 would become 65535 and fill to the right edge. Rows off the
  // screen are dropped singly by vesarun, so y -2 with h 5 draws rows 0 to 2, but a negative x
  // drops the whole box.
  if (w <= 0) return;
  for (int16_t r = 0; r < h; r++) vesafill(x, int16_t(y + r), uint16_t(w), colour);
}
