// What a test hears in a WAV file of 16-bit samples: the left channel as numbers from -1 to 1,
// and plain measures of it: how loud a stretch is, at which pitch and how tonal, where a sound
// begins, and how alike two sounds are.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct Wav {
  int rate = 0, channels = 0;
  std::vector<float> left;

  // Seconds to a sample index, clamped to the file.
  size_t at(double s) const {
    double i = s * rate;
    return i < 0 ? 0 : i > double(left.size()) ? left.size() : size_t(i);
  }
  double seconds() const { return rate ? double(left.size()) / rate : 0; }

  // Root mean square over [from, to) seconds.
  double rms(double from, double to) const {
    size_t a = at(from), b = at(to);
    double sum = 0;
    for (size_t i = a; i < b; i++) sum += double(left[i]) * left[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
  }

  // The strongest repetition in [from, to) between 40 Hz and 2 kHz: its frequency, and how
  // alike the signal is to itself one period later (1 for a pure tone, near 0 for noise).
  struct Period {
    double hz = 0, likeness = 0;
  };
  Period period(double from, double to) const {
    size_t a = at(from), b = at(to);
    Period best;
    const int minlag = rate / 2000, maxlag = rate / 40;
    if (b <= a + size_t(2 * maxlag)) return best;
    const size_t n = b - a - size_t(maxlag);
    std::vector<double> r(size_t(maxlag) + 1);
    double e0 = 0;
    for (size_t i = 0; i < n; i++) e0 += double(left[a + i]) * left[a + i];
    for (int lag = minlag; lag <= maxlag; lag++) {
      double s = 0, e1 = 0;
      for (size_t i = 0; i < n; i++) {
        s += double(left[a + i]) * left[a + i + size_t(lag)];
        e1 += double(left[a + i + size_t(lag)]) * left[a + i + size_t(lag)];
      }
      r[size_t(lag)] = e0 > 0 && e1 > 0 ? s / std::sqrt(e0 * e1) : 0;
    }
    // The first lag within 10 % of the best is the period, not one of its multiples.
    double top = 0;
    for (int lag = minlag; lag <= maxlag; lag++) top = std::max(top, r[size_t(lag)]);
    for (int lag = minlag + 1; lag < maxlag; lag++) {
      if (r[size_t(lag)] >= 0.9 * top && r[size_t(lag)] >= r[size_t(lag) - 1] &&
          r[size_t(lag)] >= r[size_t(lag) + 1]) {
        // Between samples: the peak of the parabola through the three around it.
        double y0 = r[size_t(lag) - 1], y1 = r[size_t(lag)], y2 = r[size_t(lag) + 1];
        double d = y0 - 2 * y1 + y2;
        double shift = d != 0 ? 0.5 * (y0 - y2) / d : 0;
        best.hz = rate / (lag + shift);
        best.likeness = y1;
        break;
      }
    }
    return best;
  }

  // The first sample from `from` seconds on louder than level, in seconds; -1 for none.
  double onset(double from, float level = 0.01f) const {
    for (size_t i = at(from); i < left.size(); i++)
      if (std::fabs(left[i]) > level) return double(i) / rate;
    return -1;
  }
};

// How alike two sounds are, each from its onset on for `seconds`: their correlation, 1 for the
// same waveform (a synthesiser plays one voice the same each time), less for another voice.
inline double alike(const Wav& a, double aonset, const Wav& b, double bonset, double seconds) {
  const size_t ia = a.at(aonset), ib = b.at(bonset), n = size_t(seconds * a.rate);
  if (ia + n > a.left.size() || ib + n > b.left.size()) return 0;
  double s = 0, ea = 0, eb = 0;
  for (size_t i = 0; i < n; i++) {
    s += double(a.left[ia + i]) * b.left[ib + i];
    ea += double(a.left[ia + i]) * a.left[ia + i];
    eb += double(b.left[ib + i]) * b.left[ib + i];
  }
  return ea > 0 && eb > 0 ? s / std::sqrt(ea * eb) : 0;
}

// Reads a PCM WAV file of 16-bit samples; false when it is not one.
inline bool readwav(const std::string& path, Wav& w) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4))
    return false;
  auto u16 = [&](size_t i) { return unsigned(b[i] | b[i + 1] << 8); };
  auto u32 = [&](size_t i) { return uint32_t(u16(i) | u16(i + 2) << 16); };
  int bits = 0;
  for (size_t i = 12; i + 8 <= b.size();) {
    uint32_t len = u32(i + 4);
    if (std::memcmp(b.data() + i, "fmt ", 4) == 0 && i + 24 <= b.size()) {
      w.channels = int(u16(i + 10));
      w.rate = int(u32(i + 12));
      bits = int(u16(i + 22));
    } else if (std::memcmp(b.data() + i, "data", 4) == 0) {
      if (bits != 16 || w.channels < 1) return false;
      // A file still being written may say more than it holds.
      size_t end = std::min<size_t>(b.size(), i + 8 + len);
      for (size_t k = i + 8; k + 2 * size_t(w.channels) <= end; k += 2 * size_t(w.channels))
        w.left.push_back(float(int16_t(u16(k))) / 32768.0f);
      return true;
    }
    i += 8 + len + (len & 1);
  }
  return false;
}
