// The VESA BIOS calls the library wraps, each giving 1 when the BIOS answers AX = 0x004F and 0
// otherwise, and drawing routines for 8-bit VESA modes that reach pixel (x, y) at
// y x BytesPerScanLine + x through window A, as theScreen.modeinfo describes the open mode.
#pragma once

#include <cstdint>

struct ModeInfo;

int16_t vesainfo(uint8_t* block);                     // 0x4F00: controller information
int16_t vesamodeinfo(uint16_t mode, ModeInfo* info);  // 0x4F01
int16_t vesasetmode(uint16_t mode);                   // 0x4F02
int16_t vesagetmode(uint16_t* mode);                  // 0x4F03
// 0x4F04: the size of a state buffer in 64-byte blocks, then saving and restoring into it.
int16_t vesastatesize(uint16_t states, uint16_t* blocks);
int16_t vesasavestate(uint16_t states, uint8_t* buffer);
int16_t vesarestorestate(uint16_t states, const uint8_t* buffer);
// 0x4F05: window 0 (A) or 1 (B); setting reads the position back and checks it.
int16_t vesasetwindow(uint8_t window, uint16_t position);
int16_t vesagetwindow(uint8_t window, uint16_t* position);
// 0x4F06: the logical scan line, set in pixels; both give its length in bytes and pixels and
// the number of lines that fit.
int16_t vesasetscanline(uint16_t pixels, uint16_t* bytes, uint16_t* gotpixels, uint16_t* lines);
int16_t vesagetscanline(uint16_t* bytes, uint16_t* pixels, uint16_t* lines);
int16_t vesasetstart(uint16_t x, uint16_t y);    // 0x4F07
int16_t vesagetstart(uint16_t* x, uint16_t* y);
int16_t vesasetdacwidth(uint8_t bits, uint8_t* got);  // 0x4F08
int16_t vesagetdacwidth(uint8_t* bits);

// Direct drawing in the open VESA mode. Runs are cut at XResolution.
void vesafill(int16_t x, int16_t y, uint16_t n, uint8_t colour);
void vesacopy(int16_t x, int16_t y, const uint8_t* bytes, uint16_t n);
void vesabox(int16_t x, int16_t y, int16_t w, int16_t h, uint8_t colour);
