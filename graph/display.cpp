/*
 * Opens a graphics mode and fits the one screen surface to it. Opening records the mode in
 * theScreen.modeinfo, and screensetup derives size, window mask and bank count from that block, so
 * it must be filled first. Drawing then asks mapoffset before touching video memory, and that call
 * brings the right bank into view.
 */
#include "graph/display.h"

#include <cstring>

#include "graph/vesa.h"
#include "platform/machine/vga.h"

ScreenSurface theScreen;

ScreenSurface::ScreenSurface() {
  g_w = 320;
  g_h = 200;
}

// Returns how many bytes can be used from offset before the window ends. With 64 KB banks, offset
// 70000 selects bank 1 and leaves 61072 bytes; at a bank's first byte the 65536 left do not fit
// the result, so 65535 is returned.
uint16_t ScreenSurface::mapoffset(int32_t offset) {
  if (g_winmask == 0) g_winmask = 0xFFFF;
  if (g_banks == 0) g_banks = 1;
  int32_t bank = offset / (int32_t(g_winmask) + 1);
  if (bank != curbank && bank < g_banks && g_banks > 1) {
    // Both windows move, because a VESA mode may read through one and write through the other.
    vesasetwindow(0, uint16_t(bank));
    vesasetwindow(1, uint16_t(bank));
    curbank = int16_t(bank);
  }
  uint32_t left = uint32_t(g_winmask) - (uint32_t(offset) & g_winmask) + 1;
  return left == 0x10000 ? g_winmask : uint16_t(left);
}

void screensetup() {
  ScreenSurface& s = theScreen;
  const ModeInfo& mi = s.modeinfo;
  s.g_mem = segment(mi.WinASegment ? mi.WinASegment : 0xA000);
  s.g_w = int16_t(mi.XResolution);
  s.g_h = int16_t(mi.YResolution);
  s.g_clip = nullptr;
  s.g_winmask = uint16_t(mi.WinGranularity * 1024 - 1);
  // Rounds up: 307200 pixels in 65536-byte banks need 5.
  s.g_banks = uint16_t((s.size() + s.g_winmask) / (int32_t(s.g_winmask) + 1));
  s.defaultpal();
  s.setpointer(defaultpointer);
}

void screenopen(Surface*) {
  Regs r;
  r.ax = 0x0013;
  int10(r);
  ScreenSurface& s = theScreen;
  s.curmode = 0x13;
  s.curbank = -1;  // the mode set put the window back at position 0
  ModeInfo& mi = s.modeinfo;
  std::memset(&mi, 0, sizeof mi);
  mi.WinGranularity = 64;
  mi.WinSize = 64;
  mi.WinASegment = 0xA000;
  mi.WinBSegment = 0xA000;
  mi.BytesPerScanLine = 320;
  mi.XResolution = 320;
  mi.YResolution = 200;
  mi.XCharSize = 8;
  mi.YCharSize = 8;
  mi.NumberOfPlanes = 1;
  mi.BitsPerPixel = 8;
  mi.NumberOfBanks = 1;
  mi.MemoryModel = 4;  // packed pixel
  mi.BankSize = 64;
  mi.NumberOfImagePages = 1;
  screensetup();
}

void screenclose(Surface*) {
  Regs r;
  r.ax = 0x0003;
  int10(r);
}

void vesaopen(Surface*) {
  static const uint16_t modes[] = {0x107, 0x105, 0x103, 0x101, 0x100, 0x13};
  ModeInfo info;
  int found = -1;
  for (uint16_t m : modes) {
    if (vesamodeinfo(m, &info)) {
      found = m;
      break;
    }
  }
  // Only the first mode that vesamodeinfo accepted is tried; if setting it fails, screenopen takes
  // over.
  if (found >= 0 && vesasetmode(uint16_t(found)) &&
      vesamodeinfo(uint16_t(found), &theScreen.modeinfo)) {
    theScreen.curmode = int16_t(found);
  } else {
    theScreen.curmode = -1;
    screenopen(&theScreen);
  }
  screensetup();
}
