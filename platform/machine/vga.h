// The emulated VGA card with its VESA BIOS: the video BIOS calls (int10), the 64 KB graphics
// window at segment 0xA000, the DAC, video memory for the 256-colour modes it lists, and the
// text memory of mode 3 at segment 0xB800 (80 x 25 cells of a code page 437 character and an
// attribute: foreground in the low nibble, background in the high one, no blink).
//
// Video memory is larger than the window. As on the hardware, the window shows one bank of it
// at a time and keeps its address when the bank changes; the card copies the window's bytes
// back into video memory and the new bank's bytes into the window.
#pragma once

#include <cstddef>
#include <cstdint>

// The registers of a BIOS call. es points at the caller's buffer that ES:DI (or ES:DX for the
// DAC block calls, ES:BX for the VESA state calls, ES:BP for a font) would address on the PC.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  void* es = nullptr;
};

namespace platform {

namespace Vesa {
constexpr uint16_t Ok = 0x004F;      // AL 0x4F: supported, AH 0: done
constexpr uint16_t Failed = 0x014F;  // supported, but the call failed
constexpr uint16_t NoClear = 0x8000;  // mode number bit: keep video memory
}  // namespace Vesa

// Offsets in the VESA mode information block (256 bytes) that the card fills.
namespace ModeInfoAt {
constexpr size_t ModeAttributes = 0, WinAAttributes = 2, WinBAttributes = 3, WinGranularity = 4,
                 WinSize = 6, WinASegment = 8, WinBSegment = 10, WinFuncPtr = 12,
                 BytesPerScanLine = 16, XResolution = 18, YResolution = 20, XCharSize = 22,
                 YCharSize = 23, NumberOfPlanes = 24, BitsPerPixel = 25, NumberOfBanks = 26,
                 MemoryModel = 27, BankSize = 28, NumberOfImagePages = 29;
}

// A 6-bit DAC component as the 8-bit value a screen shows: 0 stays 0, 63 becomes 255.
inline unsigned dacto8(unsigned v) { return (v << 2) | (v >> 4); }

// Told about mode changes; the window and the screenshot writer listen.
class VideoListener {
 public:
  virtual ~VideoListener() = default;
  virtual void modeending() {}  // the current mode's frame is still in memory
  virtual void modeset() {}
};

class VideoCard {
 public:
  static constexpr size_t kWindowSize = 0x10000;
  static constexpr size_t kMemorySize = 2 * 1024 * 1024;
  static constexpr uint16_t kWindowSegment = 0xA000;
  static constexpr uint16_t kTextSegment = 0xB800;
  static constexpr int kTextCols = 80, kTextRows = 25;
  static constexpr size_t kTextSize = size_t(kTextCols) * kTextRows * 2;
  static constexpr uint8_t kBlank = ' ', kBlankAttr = 0x07;  // light grey on black

  VideoCard();
  VideoCard(const VideoCard&) = delete;
  VideoCard& operator=(const VideoCard&) = delete;

  void int10(Regs& r);
  uint8_t* window() { return window_; }
  // Mode 3's cells, two bytes each (character, attribute), row after row.
  uint8_t* text() { return text_; }
  const uint8_t* text() const { return text_; }
  // The character generator of the text mode (int10 AX 1110h loads it, as a program loads its
  // own font): fontheight() bytes per character, one row each, bit 7 the leftmost pixel;
  // empty until loaded.
  static constexpr int kFontMaxHeight = 32;
  const uint8_t* glyph(uint8_t c) const { return font_ + size_t(c) * kFontMaxHeight; }
  int fontheight() const { return fontheight_; }
  uint32_t fontversion() const { return fontversion_; }
  // The text cursor (int10 AH 2 sets it, AH 3 reads it).
  int cursorcol() const { return curcol_; }
  int cursorrow() const { return currow_; }

  // What the display shows.
  uint16_t mode() const { return mode_; }
  bool graphics() const { return mode_ != 3; }
  int width() const { return width_; }
  int height() const { return height_; }
  int pitch() const { return pitch_; }  // bytes from one row to the next
  // The visible picture: height() rows of width() pixels, pitch() apart (graphics modes only).
  const uint8_t* frame();
  const uint8_t* dac() const { return dac_; }  // 256 x (r, g, b), 6 bits each
  uint32_t palversion() const { return palversion_; }
  uint32_t modeversion() const { return modeversion_; }
  uint16_t bank() const { return bank_; }

  // All of video memory, the window's current bank included.
  const uint8_t* memory();

  void setlistener(VideoListener* l) { listener_ = l; }

 private:
  struct ModeSpec {
    uint16_t number;
    uint16_t width, height;
  };
  static const ModeSpec* findmode(uint16_t number);
  static const ModeSpec kModes[];

  bool setmode(uint16_t number, bool clear);
  void setbank(uint16_t bank);
  void syncwindow();  // window -> video memory at the current bank
  void defaultdac();
  void cleartext();
  void vesa(Regs& r);
  void modeinfo(const ModeSpec& m, uint8_t* block) const;
  size_t savestate(uint8_t* to) const;
  void restorestate(const uint8_t* from);

  uint8_t window_[kWindowSize] = {};
  uint8_t text_[kTextSize] = {};
  uint8_t curcol_ = 0, currow_ = 0;
  uint8_t font_[256 * kFontMaxHeight] = {};
  int fontheight_ = 16;
  uint32_t fontversion_ = 0;
  // The card's memory: pages the kernel gives zeroed when first touched, so that only what a
  // mode draws is resident (320 x 200 of the 2 MB), and clearing it gives them back.
  class Pages {
   public:
    explicit Pages(size_t size);
    ~Pages();
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    uint8_t* data() const { return data_; }
    void clear();

   private:
    uint8_t* data_;
    size_t size_;
  };
  Pages memory_;
  uint8_t dac_[256 * 3] = {};
  uint16_t mode_ = 3;
  int width_ = 0, height_ = 0, pitch_ = 0;
  uint32_t start_ = 0;  // display start in video memory
  uint16_t bank_ = 0, bankb_ = 0;
  uint32_t palversion_ = 0, modeversion_ = 0;
  VideoListener* listener_ = nullptr;
};

}  // namespace platform

// The PC's video BIOS and memory segments of the machine in use.
void int10(Regs& r);
// The VGA's 64 KB graphics window for segment 0xA000, and mode 3's text memory for 0xB800
// while that mode is set; null for any other segment.
uint8_t* segment(uint16_t seg);
