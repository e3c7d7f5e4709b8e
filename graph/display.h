// The display: the one screen surface, the switch into a 256-colour graphics mode and back to
// text, the description of the open mode, and the bank switching that lets the screen reach
// more than the 64 KB window. The screen has no memory until a mode is set: every mode set
// binds it to the video window of the machine in use.
#pragma once

#include <cstdint>

#include "graph/surface.h"

// The mode information block of the VESA BIOS, as 0x4F01 fills it.
#pragma pack(push, 1)
struct ModeInfo {
  uint16_t ModeAttributes;
  uint8_t WinAAttributes, WinBAttributes;
  uint16_t WinGranularity, WinSize;  // KB
  uint16_t WinASegment, WinBSegment;
  uint32_t WinFuncPtr;
  uint16_t BytesPerScanLine, XResolution, YResolution;
  uint8_t XCharSize, YCharSize, NumberOfPlanes, BitsPerPixel, NumberOfBanks, MemoryModel;
  uint8_t BankSize;  // KB
  uint8_t NumberOfImagePages;
  uint8_t reserved[226];
};
#pragma pack(pop)
static_assert(sizeof(ModeInfo) == 256);

class ScreenSurface : public Surface {
 public:
  ScreenSurface();
  ~ScreenSurface() override = default;
  // Switches the bank when offset lies in another window.
  uint16_t mapoffset(int32_t offset) override;

  // The pointer sprite (pointer.cpp): an image block of width, height and up to 256 pixels,
  // colour 0 transparent, drawn over the screen with what it covers saved under it.
  int16_t pointerx = 0;
  int16_t pointery = 0;
  uint16_t pointershown = 0;
  uint8_t pointerimage[258] = {};
  uint8_t saveunder[256] = {};

  void showpointer();
  void hidepointer();
  void movepointer(int16_t x, int16_t y);
  void setpointer(const uint8_t* block);

  // The open mode.
  ModeInfo modeinfo = {};
  int16_t curmode = -1;  // 0x13, a VESA mode number, or -1 after a failed VESA mode set
  int16_t curbank = -1;  // the window position last selected, -1 for none yet

 private:
  void drawpointer(int16_t key);
  void removepointer();
};

extern ScreenSurface theScreen;

extern const uint8_t defaultpointer[258];

// The surface argument is not used: these always work on theScreen.
void screenopen(Surface* s);
void screenclose(Surface* s);
void vesaopen(Surface* s);
// Fits theScreen to its modeinfo after a mode change and binds it to the mode's window.
void screensetup();
