// The reader's window: bytes read straight from the window that peek handed out give the same
// calls as bytes fetched through peek read by read, whatever the stream and its window size;
// and the channel scan that looks at the window in bulk agrees with the scan as written down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/midi/smfbuild.h"

using Calls = std::vector<std::string>;

namespace {

// A smaller capacity within the allocated buffer, before anything is loaded.
template <class Base>
class Shrunk : public Base {
 public:
  using Base::Base;
  void shrink(uint16_t n) {
    if (n < this->bufsize && this->bufcount == 0) this->bufsize = n;
  }
};

void putvarlen(Bytes& b, uint32_t v) {
  uint8_t g[4];
  int k = 0;
  do {
    g[k++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v && k < 4);
  while (k > 1) b.push_back(static_cast<uint8_t>(g[--k] | 0x80));
  b.push_back(g[0]);
}

// A long valid track of every kind of event the reader takes, from a fixed seed: note on and
// off under explicit and running status, one- and two-byte messages, delta times of one to
// four bytes, controllers that make up pitch-bend ranges, tempo and other metas, system-
// exclusive data with and without a length, system common and real-time messages. The first
// channel is base, the others follow it when channels > 1.
Bytes mixedtrack(uint32_t seed, int events, int channels, int base = 0) {
  Bytes t;
  uint32_t x = seed;
  auto rnd = [&x](uint32_t n) {
    x = x * 1103515245u + 12345u;
    return (x >> 16) % n;
  };
  int status = -1;
  auto put = [&t](std::initializer_list<int> bytes) {
    for (int b : bytes) t.push_back(static_cast<uint8_t>(b));
  };
  auto channelstatus = [&](int st) {
    // Running status where the status repeats, now and then.
    if (st == status && rnd(2)) return;
    t.push_back(static_cast<uint8_t>(st));
    status = st;
  };
  for (int i = 0; i < events; i++) {
    const uint32_t d = rnd(10);
    putvarlen(t, d < 5 ? 0 : d < 8 ? rnd(128) : d < 9 ? 128 + rnd(16000) : rnd(0xFFFFFF));
    const int ch = base + static_cast<int>(rnd(static_cast<uint32_t>(channels)));
    const uint32_t kind = rnd(20);
    if (kind < 10) {
      channelstatus((rnd(2) ? 0x90 : 0x80) | ch);
      put({static_cast<int>(rnd(128)), static_cast<int>(rnd(128))});
    } else if (kind < 12) {
      channelstatus((rnd(2) ? 0xC0 : 0xD0) | ch);
      put({static_cast<int>(rnd(128))});
    } else if (kind < 14) {
      static const int numbers[] = {0, 1, 6, 7, 10, 32, 64, 91, 100, 101, 120};
      channelstatus(0xB0 | ch);
      put({numbers[rnd(11)], static_cast<int>(rnd(2) ? 0 : rnd(128))});
    } else if (kind == 14) {  // a pitch-bend range as the writer puts it
      put({0xB0 | ch, 101, 0, 0, 0xB0 | ch, 100, 0, 0, 0xB0 | ch, 6, static_cast<int>(rnd(24))});
      status = 0xB0 | ch;
    } else if (kind == 15) {
      channelstatus(0xE0 | ch);
      put({static_cast<int>(rnd(128)), static_cast<int>(rnd(128))});
    } else if (kind == 16) {
      switch (rnd(4)) {
        case 0: {
          const uint32_t tempo = 200000 + rnd(800000);
          put({0xFF, 0x51, 3, static_cast<int>(tempo >> 16), static_cast<int>(tempo >> 8 & 0xFF),
               static_cast<int>(tempo & 0xFF)});
          break;
        }
        case 1: put({0xFF, 0x58, 4, 6, 3, 24, 8}); break;
        case 2: put({0xFF, 0x01, 5, 'w', 'i', 'n', 'd', 'o'}); break;
        default: {
          put({0xFF, 0x7F});
          const uint32_t n = rnd(300);
          putvarlen(t, n);
          for (uint32_t k = 0; k < n; k++) t.push_back(static_cast<uint8_t>(rnd(256)));
        }
      }
    } else if (kind == 17) {
      if (rnd(2)) {
        put({0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});  // GM system on
      } else {
        const uint32_t n = rnd(40);
        put({0xF0});
        putvarlen(t, n + 1);
        for (uint32_t k = 0; k < n; k++) t.push_back(static_cast<uint8_t>(rnd(128)));
        put({0xF7});
      }
    } else if (kind == 18) {
      switch (rnd(3)) {
        case 0: put({0xF8}); break;
        case 1: put({0xF2, static_cast<int>(rnd(128)), static_cast<int>(rnd(128))}); break;
        default: put({0xF3, static_cast<int>(rnd(128))});
      }
    } else {
      channelstatus(0xA0 | ch);
      put({static_cast<int>(rnd(128)), static_cast<int>(rnd(128))});
    }
  }
  put({0x00, 0xFF, 0x2F, 0x00});
  return t;
}

// Every call of a whole read, with times, delta times and progress, and the result last.
template <class Reader>
Calls readall(Reader& r, uint16_t options) {
  r.withdeltas = r.withprogress = r.withtimes = true;
  r.options = options;
  const int16_t ok = r.readfile();
  Calls c = r.calls;
  c.push_back("result " + std::to_string(ok) + " tempo " + std::to_string(r.curtempo));
  return c;
}

// The calls of the file read from memory, and from a file stream with the given window (0 for
// the usual one); with OwnPeek true, through a peek of its own.
template <bool ownpeek>
Calls readvia(const Bytes& file, uint16_t options, int window) {
  using Base = std::conditional_t<ownpeek, OwnPeek<MidiFile>, MidiFile>;
  if (window < 0) {
    RecorderOf<Base> r(file);
    return readall(r, options);
  }
  TempFile f(file);
  RecorderOf<Shrunk<Base>> r(f.path.c_str(), BS_READ);
  if (window) r.shrink(static_cast<uint16_t>(window));
  return readall(r, options);
}

TEST(Window, ReadsFromTheWindowGiveTheCallsOfReadsThroughPeek) {
  const Bytes cutshort = [] {
    Bytes f = smf({mixedtrack(7, 200, 2)});
    f.resize(f.size() - 40);  // the track runs past the end of the file
    return f;
  }();
  const struct {
    const char* what;
    Bytes file;
  } files[] = {
      {"one channel", smf({mixedtrack(1, 3000, 1)})},
      {"several tracks and channels", smf({mixedtrack(2, 600, 1, 9), mixedtrack(3, 900, 4),
                                           mixedtrack(4, 50, 16)})},
      {"a data byte where no status is in force",
       smf({{0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}, {0x00, 0x3C, 0x40}})},
      {"values beyond 127 and a status that does not exist",
       smf({{0x00, 0x90, 0x80, 0x40, 0x00, 0x3C, 0xC0, 0x00, 0xB0, 0x07, 0x80, 0x00, 0xC1,
             0x80, 0x00, 0xF4}})},
      {"a track cut short", cutshort},
      {"channel messages as the last bytes of the file", smf({{0x00, 0xC3, 0x05}})},
  };
  const uint16_t optionsets[] = {0, MF_RAWNOTES | MF_RAWCONTROLLERS | MF_RAWPROGRAM,
                                 MF_ALLCONTROLLERS | MF_ALLMETA | MF_NORESETS,
                                 MF_RAWSYSTEM | MF_RAWPITCHBEND | MF_RAWCHANPRESSURE};
  // Memory; file streams with the usual window, a tiny one, and one of odd size.
  const int windows[] = {-1, 0, 16, 53, 300};
  for (const auto& f : files) {
    for (uint16_t options : optionsets) {
      for (int window : windows) {
        SCOPED_TRACE(::testing::Message()
                     << f.what << ", options " << options << ", window " << window);
        const Calls direct = readvia<false>(f.file, options, window);
        const Calls bypeek = readvia<true>(f.file, options, window);
        ASSERT_GT(direct.size(), 2u);
        ASSERT_EQ(direct, bypeek);
      }
    }
  }
}

// An event that refills the stream's window elsewhere: the reader must not go on reading from
// the bytes it saw before.
TEST(Window, AnEventThatRefillsTheWindowIsNoticed) {
  class Refill : public Recorder {
   public:
    using Recorder::Recorder;
    void noteon(int16_t c, int16_t n, int16_t v) override {
      Recorder::noteon(c, n, v);
      ASSERT_NE(access(0, 14), nullptr);  // the header, far behind the events
    }
  };
  const Bytes file = smf({mixedtrack(5, 8000, 1)});
  ASSERT_GT(file.size(), 3u * 8192);
  TempFile f(file);
  Recorder plain(f.path.c_str(), BS_READ);
  Refill refilling(f.path.c_str(), BS_READ);
  const Calls expected = readall(plain, 0);
  EXPECT_EQ(readall(refilling, 0), expected);
  EXPECT_THAT(expected.back(), ::testing::StartsWith("result 1"));
}

// A peek that passes its answers on is asked for windows, not for every read: the reader
// reads the events of a window without calling it again.
TEST(Window, PeekIsAskedForWindowsNotForEveryRead) {
  class Counting : public MidiFile {
   public:
    using MidiFile::MidiFile;
    int peeks = 0, notes = 0;
    const uint8_t* peek(uint16_t n) override {
      peeks++;
      return MidiFile::peek(n);
    }
    void noteon(int16_t, int16_t, int16_t) override { notes++; }
    void noteoff(int16_t, int16_t, int16_t) override { notes++; }
  };
  const Bytes file = smf({mixedtrack(6, 4000, 1), mixedtrack(8, 4000, 3)});
  Counting r(block(file), static_cast<uint32_t>(file.size()), 1);
  ASSERT_EQ(r.readfile(), 1);
  EXPECT_GT(r.notes, 3000);
  EXPECT_LT(r.peeks, 20);
}

// The channel scan as written down, over the first limit bytes of the track data d (the rest
// of d may be read by an event that starts inside them): every event from the start, stopping
// at the first event it cannot step over; -2 at a second channel.
int16_t scanasspecified(const Bytes& d, size_t limit) {
  size_t i = 0;
  int16_t channel = -1, status = -1;
  auto varlen = [&]() {
    uint32_t v = 0;
    for (int b = 0; b < 4 && i < d.size(); b++) {
      const uint8_t c = d[i++];
      v = v << 7 | (c & 0x7F);
      if (c < 0x80) break;
    }
    return v;
  };
  // The length of a system-exclusive event at i, F7 included, within the limit; 0 for none.
  auto sysexlength = [&]() -> size_t {
    const size_t room = limit - i;
    uint32_t l = 0;
    for (size_t k = 0; k < 4 && k < room; k++) {
      l = l << 7 | (d[i + k] & 0x7F);
      if (d[i + k] < 0x80) {
        if (l > 0 && k + 1 + l <= room && d[i + k + l] == 0xF7) {
          i += k + 1;
          return l;
        }
        break;
      }
    }
    for (size_t k = 0; k < room; k++) {
      if (d[i + k] == 0xF7) return k + 1;
    }
    return 0;
  };
  while (i < limit) {
    varlen();
    if (i >= d.size()) break;
    int16_t st;
    if (d[i] < 0x80 && status >= 0) {
      st = status;
    } else {
      st = d[i++];
    }
    if (st >= 0x80 && st < 0xF0) {
      i += (st & 0xE0) == 0xC0 ? 1 : 2;
      status = st;
      if (channel == -1) channel = st & 0x0F;
      else if (channel != (st & 0x0F)) return -2;
    } else if (st == 0xFF) {
      i++;
      i += varlen();
    } else if (st == 0xF0) {
      const size_t l = sysexlength();
      if (l == 0) break;
      i += l;
    } else if (st == 0xF2) {
      i += 2;
    } else if (st == 0xF3) {
      i += 1;
    } else if (st == 0xF6 || st == 0xF8 || (st >= 0xFA && st <= 0xFC) || st == 0xFE) {
    } else {
      break;  // F7, undefined bytes, data without a status
    }
  }
  return channel;
}

// One track of channel base with a second channel's event spliced in after the given number of
// events (none when after is negative), so that the change falls at every kind of place.
Bytes withchange(uint32_t seed, int events, int after) {
  Bytes t = mixedtrack(seed, events, 1, 3);
  if (after < 0) return t;
  Bytes head = mixedtrack(seed, after, 1, 3);
  head.resize(head.size() - 4);  // without its end of track
  return cat({head, {0x00, 0x97, 0x3C, 0x40}, t});
}

TEST(Window, ChannelScanAgreesWithTheScanAsSpecified) {
  int changes = 0, singles = 0;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    for (int after : {-1, 0, 1, 2, 3, static_cast<int>(seed * 7), static_cast<int>(seed * 31)}) {
      const Bytes track = withchange(seed, 120, after);
      const Bytes file = smf({track});
      const int16_t whole = scanasspecified(track, track.size());
      changes += whole == -2;
      singles += whole == 3;
      for (int window : {-1, 0, 64}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", change after " << after
                                          << ", window " << window);
        // A window shorter than the track scans only the part it holds.
        const size_t held = window < 0 ? track.size() : window ? window : 8192;
        const size_t seen = std::min(track.size(), held);
        const int32_t length = static_cast<int32_t>(track.size());
        int16_t got;
        if (window < 0) {
          MidiFile r(block(file), static_cast<uint32_t>(file.size()), 1);
          ASSERT_EQ(r.readheader(), 1);
          r.seek(22);  // the first track's data
          got = r.scantrackchannel(length);
        } else {
          TempFile f(file);
          Shrunk<MidiFile> r(f.path.c_str(), nullptr, BS_READ);
          if (window) r.shrink(static_cast<uint16_t>(window));
          ASSERT_EQ(r.readheader(), 1);
          r.seek(22);
          got = r.scantrackchannel(length);
        }
        EXPECT_EQ(got, scanasspecified(track, seen));
      }
    }
  }
  // The cases reach both answers.
  EXPECT_GT(changes, 100);
  EXPECT_GT(singles, 20);
}

}  // namespace
