#include "platform/machine/vga.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/machine/machine.h"

namespace platform {
namespace {

constexpr uint16_t kText = 0x03, kMode13 = 0x13;
constexpr uint32_t kGranularity = 0x10000;  // window positions are 64 KB apart
constexpr uint16_t kBanks = VideoCard::kMemorySize / kGranularity;

// State save/restore (VESA 0x4F04): 64-byte blocks.
constexpr size_t kStateBytes = 16 + 256 * 3;
constexpr uint16_t kStateBlocks = (kStateBytes + 63) / 64;

void put16(uint8_t* p, size_t at, uint16_t v) {
  p[at] = uint8_t(v);
  p[at + 1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, size_t at, uint32_t v) {
  put16(p, at, uint16_t(v));
  put16(p, at + 2, uint16_t(v >> 16));
}
uint16_t get16(const uint8_t* p, size_t at) { return uint16_t(p[at] | p[at + 1] << 8); }
uint32_t get32(const uint8_t* p, size_t at) { return get16(p, at) | uint32_t(get16(p, at + 2)) << 16; }

uint8_t ah(const Regs& r) { return uint8_t(r.ax >> 8); }
uint8_t al(const Regs& r) { return uint8_t(r.ax); }
uint8_t bh(const Regs& r) { return uint8_t(r.bx >> 8); }
uint8_t bl(const Regs& r) { return uint8_t(r.bx); }
void setbh(Regs& r, uint8_t v) { r.bx = uint16_t((r.bx & 0xFF) | v << 8); }

}  // namespace

// The 256-colour modes the card offers, mode 0x13 first.
const VideoCard::ModeSpec VideoCard::kModes[] = {
    {kMode13, 320, 200},   {0x100, 640, 400},  {0x101, 640, 480},
    {0x103, 800, 600},     {0x105, 1024, 768}, {0x107, 1280, 1024},
};

VideoCard::Pages::Pages(size_t size) : size_(size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(p);
}

VideoCard::Pages::~Pages() { munmap(data_, size_); }

void VideoCard::Pages::clear() {
  // A private anonymous mapping reads as zeros again after this.
  if (madvise(data_, size_, MADV_DONTNEED) != 0) std::memset(data_, 0, size_);
}

VideoCard::VideoCard() : memory_(kMemorySize) {
  defaultdac();
  cleartext();
}

void VideoCard::cleartext() {
  for (size_t i = 0; i < kTextSize; i += 2) {
    text_[i] = kBlank;
    text_[i + 1] = kBlankAttr;
  }
  curcol_ = currow_ = 0;
}

const VideoCard::ModeSpec* VideoCard::findmode(uint16_t number) {
  for (const ModeSpec& m : kModes)
    if (m.number == number) return &m;
  return nullptr;
}

// The VGA's power-on palette for the 256-colour mode: the 16 EGA colours, a grey ramp, then
// a wheel of 24 hues at three intensities and three saturations, and 8 blacks.
void VideoCard::defaultdac() {
  static const uint8_t ega[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  // Each hue as level indexes (r, g, b) into one of the level sets below.
  static const uint8_t hue[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  static const uint8_t levels[9][5] = {
      {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  uint8_t* d = dac_;
  for (auto& c : ega) d = std::copy(c, c + 3, d);
  for (uint8_t g : grey) d = std::fill_n(d, 3, g);
  for (auto& set : levels)
    for (auto& h : hue)
      for (int k = 0; k < 3; k++) *d++ = set[h[k]];
  std::fill(d, std::end(dac_), 0);
  palversion_++;
}

void VideoCard::syncwindow() {
  std::memcpy(memory_.data() + size_t(bank_) * kGranularity, window_, kWindowSize);
}

void VideoCard::setbank(uint16_t bank) {
  if (bank == bank_) return;
  syncwindow();
  bank_ = bank;
  std::memcpy(window_, memory_.data() + size_t(bank_) * kGranularity, kWindowSize);
}

const uint8_t* VideoCard::memory() {
  syncwindow();
  return memory_.data();
}

const uint8_t* VideoCard::frame() { return memory() + start_; }

bool VideoCard::setmode(uint16_t number, bool clear) {
  const ModeSpec* m = number == kText ? nullptr : findmode(number);
  if (number != kText && !m) return false;
  if (listener_ && graphics()) listener_->modeending();
  syncwindow();
  bank_ = bankb_ = 0;
  start_ = 0;
  if (clear) {
    memory_.clear();
    std::fill(std::begin(window_), std::end(window_), 0);
  } else {
    std::memcpy(window_, memory_.data(), kWindowSize);
  }
  if (number == kText && clear) cleartext();
  mode_ = number;
  width_ = m ? m->width : 0;
  height_ = m ? m->height : 0;
  pitch_ = width_;
  defaultdac();
  modeversion_++;
  if (listener_) listener_->modeset();
  return true;
}

void VideoCard::int10(Regs& r) {
  switch (ah(r)) {
    case 0x00:  // set mode; bit 7 keeps video memory
      setmode(al(r) & 0x7F, !(al(r) & 0x80));
      return;
    case 0x02:  // cursor position: DH row, DL column (page 0 is the only one)
      curcol_ = uint8_t(std::min<int>(r.dx & 0xFF, kTextCols - 1));
      currow_ = uint8_t(std::min<int>(r.dx >> 8, kTextRows - 1));
      return;
    case 0x03:
      r.dx = uint16_t(currow_ << 8 | curcol_);
      r.cx = 0x0607;  // the underline cursor's scan lines
      return;
    case 0x0F:  // current mode
      r.ax = uint16_t((mode_ == kText ? 80 : 40) << 8 | (mode_ <= 0xFF ? mode_ : kMode13));
      setbh(r, 0);
      return;
    case 0x10: {
      if (!r.es) return;
      uint32_t first = r.bx, n = r.cx;
      if (first >= 256) return;
      n = std::min<uint32_t>(n, 256 - first);
      auto* p = static_cast<uint8_t*>(r.es);
      if (al(r) == 0x12) {  // set a block of DAC registers from ES:DX
        for (uint32_t i = 0; i < n * 3; i++) dac_[first * 3 + i] = p[i] & 0x3F;
        palversion_++;
      } else if (al(r) == 0x17) {  // read a block of DAC registers into ES:DX
        std::memcpy(p, dac_ + first * 3, n * 3);
      }
      return;
    }
    case 0x11:  // AL 00h/10h: load CX characters from DX, BH bytes each, from ES:BP
      if ((al(r) == 0x00 || al(r) == 0x10) && r.es && bh(r) >= 1 && bh(r) <= kFontMaxHeight) {
        auto* p = static_cast<const uint8_t*>(r.es);
        uint32_t first = std::min<uint32_t>(r.dx, 256), n = std::min<uint32_t>(r.cx, 256 - first);
        for (uint32_t i = 0; i < n; i++) {
          uint8_t* g = font_ + size_t(first + i) * kFontMaxHeight;
          std::fill_n(g, kFontMaxHeight, 0);
          std::memcpy(g, p + size_t(i) * bh(r), bh(r));
        }
        fontheight_ = bh(r);
        fontversion_++;
      }
      return;
    case 0x4F:
      vesa(r);
      return;
    default:
      return;
  }
}

void VideoCard::modeinfo(const ModeSpec& m, uint8_t* b) const {
  std::memset(b, 0, 256);
  namespace At = ModeInfoAt;
  put16(b, At::ModeAttributes, 0x1B);  // supported, extended information, colour, graphics
  b[At::WinAAttributes] = 0x07;        // present, readable, writable
  b[At::WinBAttributes] = 0x07;
  put16(b, At::WinGranularity, kGranularity / 1024);
  put16(b, At::WinSize, kWindowSize / 1024);
  put16(b, At::WinASegment, kWindowSegment);
  put16(b, At::WinBSegment, kWindowSegment);
  put16(b, At::BytesPerScanLine, m.width);
  put16(b, At::XResolution, m.width);
  put16(b, At::YResolution, m.height);
  b[At::XCharSize] = 8;
  b[At::YCharSize] = m.number == kMode13 ? 8 : 16;
  b[At::NumberOfPlanes] = 1;
  b[At::BitsPerPixel] = 8;
  b[At::NumberOfBanks] = 1;
  b[At::MemoryModel] = 4;  // packed pixel
  b[At::BankSize] = 0;
  size_t pages = kMemorySize / (size_t(m.width) * m.height);
  b[At::NumberOfImagePages] = uint8_t(std::min<size_t>(pages, 256) - 1);
}

size_t VideoCard::savestate(uint8_t* to) const {
  put16(to, 0, mode_);
  put16(to, 2, uint16_t(pitch_));
  put32(to, 4, start_);
  put16(to, 8, bank_);
  put16(to, 10, bankb_);
  std::memcpy(to + 16, dac_, sizeof dac_);
  return kStateBytes;
}

void VideoCard::restorestate(const uint8_t* from) {
  if (!setmode(get16(from, 0), false)) return;
  if (graphics()) {
    // A scan line no longer than lets the whole picture fit in video memory.
    pitch_ = std::clamp<int>(get16(from, 2), width_, int(kMemorySize / size_t(height_)));
    start_ = std::min<uint32_t>(get32(from, 4), kMemorySize - uint32_t(pitch_) * height_);
    setbank(std::min<uint16_t>(get16(from, 8), kBanks - 1));
    bankb_ = std::min<uint16_t>(get16(from, 10), kBanks - 1);
  }
  for (size_t i = 0; i < sizeof dac_; i++) dac_[i] = from[16 + i] & 0x3F;
  palversion_++;
  modeversion_++;
}

void VideoCard::vesa(Regs& r) {
  auto* buf = static_cast<uint8_t*>(r.es);
  uint16_t result = Vesa::Failed;
  switch (al(r)) {
    case 0x00: {  // controller information into a 256-byte block at ES:DI
      if (!buf) break;
      std::memset(buf, 0, 256);
      std::memcpy(buf, "VESA", 4);
      put16(buf, 4, 0x0102);
      // The pointers in the block point into the block itself: segment 0, offset from its
      // start. The mode list comes first, then the maker's name.
      size_t at = 34;
      put32(buf, 14, uint32_t(at));
      for (const ModeSpec& m : kModes)
        if (m.number != kMode13) put16(buf, at, m.number), at += 2;
      put16(buf, at, 0xFFFF);
      at += 2;
      put32(buf, 6, uint32_t(at));
      std::memcpy(buf + at, "keyrelay VGA", 13);
      put32(buf, 10, 0);  // capabilities: a fixed 6-bit DAC
      put16(buf, 18, uint16_t(kMemorySize / 0x10000));
      result = Vesa::Ok;
      break;
    }
    case 0x01: {  // mode information for CX into ES:DI
      const ModeSpec* m = findmode(r.cx & 0x3FFF);
      if (!buf || !m) break;
      modeinfo(*m, buf);
      result = Vesa::Ok;
      break;
    }
    case 0x02:  // set mode BX; bit 15 keeps video memory, bit 14 (linear memory) is not offered
      if (!(r.bx & 0x4000) && setmode(r.bx & 0x3FFF, !(r.bx & Vesa::NoClear))) result = Vesa::Ok;
      break;
    case 0x03:
      r.bx = mode_;
      result = Vesa::Ok;
      break;
    case 0x04:  // state: DL 0 size, 1 save to ES:BX, 2 restore from ES:BX
      if ((r.dx & 0xFF) == 0) {
        r.bx = kStateBlocks;
        result = Vesa::Ok;
      } else if ((r.dx & 0xFF) == 1 && buf) {
        std::memset(buf, 0, kStateBlocks * 64);
        savestate(buf);
        result = Vesa::Ok;
      } else if ((r.dx & 0xFF) == 2 && buf) {
        restorestate(buf);
        result = Vesa::Ok;
      }
      break;
    case 0x05:  // window position: BH 0 set (BL window, DX position), BH 1 read
      if (bl(r) > 1 || !graphics()) break;
      if (bh(r) == 0) {
        if (r.dx >= kBanks) break;
        if (bl(r) == 0)
          setbank(r.dx);
        else
          bankb_ = r.dx;
        result = Vesa::Ok;
      } else if (bh(r) == 1) {
        r.dx = bl(r) == 0 ? bank_ : bankb_;
        result = Vesa::Ok;
      }
      break;
    case 0x06: {  // scan line length: BL 0 set in pixels, 1 read, 2 set in bytes, 3 maximum
      if (!graphics() || bl(r) > 3) break;
      if (bl(r) == 0 || bl(r) == 2) {
        uint32_t want = r.cx;
        if (want < uint32_t(width_) || want * height_ > kMemorySize) break;
        pitch_ = int(want);
        start_ = 0;
        modeversion_++;
      }
      uint32_t len = bl(r) == 3 ? std::min<uint32_t>(0xFFFF, kMemorySize / height_) : pitch_;
      r.bx = uint16_t(len);
      r.cx = uint16_t(len);
      r.dx = uint16_t(std::min<uint32_t>(0xFFFF, kMemorySize / len));
      result = Vesa::Ok;
      break;
    }
    case 0x07:  // display start: BL 0 (or 0x80) set to column CX, row DX; BL 1 read
      if (!graphics()) break;
      if ((bl(r) & 0x7F) == 0) {
        uint32_t s = uint32_t(r.dx) * pitch_ + r.cx;
        if (s + uint32_t(pitch_) * (height_ - 1) + width_ > kMemorySize) break;
        start_ = s;
        modeversion_++;
        result = Vesa::Ok;
      } else if (bl(r) == 1) {
        setbh(r, 0);
        r.cx = uint16_t(start_ % pitch_);
        r.dx = uint16_t(start_ / pitch_);
        result = Vesa::Ok;
      }
      break;
    case 0x08:  // DAC width: this DAC has 6 bits and cannot be switched
      if (bl(r) > 1) break;
      setbh(r, 6);
      result = Vesa::Ok;
      break;
    default:
      r.ax = 0x0000;  // AL not 0x4F: no such function
      return;
  }
  r.ax = result;
}

}  // namespace platform

void int10(Regs& r) { platform::machine().video.int10(r); }

uint8_t* segment(uint16_t seg) {
  platform::VideoCard& v = platform::machine().video;
  if (seg == platform::VideoCard::kWindowSegment) return v.window();
  if (seg == platform::VideoCard::kTextSegment && !v.graphics()) return v.text();
  return nullptr;
}
