// Arbitrary bytes as a Standard MIDI File, copied through MidiCopy into a MidiWriter and read
// back: whatever the reader accepts must come back as the same events at the same ticks and
// milliseconds, after the writer's normalisations (tests/midi/eventlog.h lists them), with the
// same header and one end of track per track.
//
// The first byte chooses the windows: its low four bits shrink the reading streams' buffer
// (all three readers use the same one, since what a reader hands over by position depends on
// it), its high four bits the writer's, so that window edges, data handed over by position and
// lengths patched across write-backs are reached by small inputs. The second byte chooses a
// channel map (none, a drop, a move or a merge) in bits 4-5 with the channel in bits 0-3, and
// with bit 7 puts a header and track chunks around the bytes, so that the events themselves
// are explored from the start: one track, or with bit 6 two tracks split at the middle.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "midi/smfkit.h"
#include "tests/midi/eventlog.h"

namespace {

uint16_t windowsize(unsigned sel) { return sel ? static_cast<uint16_t>(16 + (sel - 1) * 37) : 0; }

// A smaller capacity within the allocated buffer, before anything is loaded or handed out.
template <class Stream>
class Shrunk : public Stream {
 public:
  using Stream::Stream;
  void shrink(uint16_t n) {
    if (n && n < this->bufsize && this->bufcount == 0) this->bufsize = n;
  }
};

class Log : public Shrunk<EventLog> {
 public:
  using Shrunk<EventLog>::Shrunk;
  void largepause(uint32_t) override { pauses++; }  // counted, not printed
};

class Copy : public Shrunk<MidiCopy> {
 public:
  using Shrunk<MidiCopy>::Shrunk;
  void error(const char*) override {}
  void warning(const char*) override {}
};

class Writer : public Shrunk<MidiWriter> {
 public:
  using Shrunk<MidiWriter>::Shrunk;
  void error(const char*) override {}
  void warning(const char*) override {}
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size - 2 > 0xFFFF) return 0;
  const uint16_t readwin = windowsize(data[0] & 0xF), writewin = windowsize(data[0] >> 4);
  const unsigned a = data[1] & 0xF, mode = data[1] >> 4 & 3;
  int16_t map[16];
  for (int16_t c = 0; c < 16; c++) map[c] = c;
  if (mode == 1) map[a] = -1;
  if (mode == 2) map[a] = static_cast<int16_t>((a + 9) & 0xF);
  if (mode == 3) map[(a + 1) & 0xF] = static_cast<int16_t>(a);
  const bool drops = mode == 1;

  // An exact-size copy of the file, so that a read past its end is an ASan error.
  std::vector<uint8_t> file;
  if (data[1] & 0x80) {
    const size_t body = size - 2, half = data[1] & 0x40 ? body / 2 : body;
    const uint8_t ntracks = half < body ? 2 : 1;
    file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, ntracks, 0, 96};
    auto track = [&](const uint8_t* p, size_t len) {
      const uint8_t head[8] = {'M', 'T', 'r', 'k', static_cast<uint8_t>(len >> 24),
                               static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 8),
                               static_cast<uint8_t>(len)};
      file.insert(file.end(), head, head + 8);
      file.insert(file.end(), p, p + len);
    };
    track(data + 2, half);
    if (ntracks == 2) track(data + 2 + half, body - half);
  } else {
    file.assign(data + 2, data + size);
  }
  const size_t n = file.size();
  FILE* src = fmemopen(file.data(), n, "rb");
  if (!src) return 0;
  // One scratch file for all runs, emptied each time.
  static FILE* out = std::tmpfile();
  if (!out) std::abort();
  if (ftruncate(fileno(out), 0) != 0) std::abort();
  std::rewind(out);

  Log source(nullptr, src, BS_READ);
  source.shrink(readwin);
  const int16_t read = source.readfile();

  int16_t copied;
  {
    Copy copy(nullptr, src);
    copy.shrink(readwin);
    Writer writer(nullptr, out);
    writer.shrink(writewin);
    copy.setdest(&writer);
    for (int16_t c = 0; c < 16; c++) {
      if (map[c] < 0) copy.dropchannel(c);
      else copy.mapchannel(c, map[c]);
    }
    copied = copy.readfile();
    check(writer.close() == 1);  // a scratch file takes everything
  }
  check(copied == read);  // the same reader over the same bytes
  std::fclose(src);
  if (!read) return 0;

  std::fflush(out);
  Log back(nullptr, out, BS_READ);
  back.shrink(readwin);
  back.ofcopy = true;
  check(back.readfile() == 1);
  // A drop joins the gaps on either side of the events it removes, and so does an end of track
  // after the first, which the writer leaves out. Where the reader takes a gap for a mistake it
  // ends the track and the clock drops its remainder, so a joined gap reads differently: the
  // reader's rule, not the copy's fault.
  bool joined = drops;
  for (int eot : source.endoftracks) joined = joined || eot > 1;
  if (joined && back.pauses > 0) return 0;
  check(back.errors == 0);
  check(back.fmt == source.fmt && back.division == source.division);
  check(back.count == source.count);
  // A pause the reader takes for a mistake ends a track before its end of track.
  check(back.endoftracks.size() == source.count);
  for (int eot : back.endoftracks) check(eot == 1 || (eot == 0 && back.pauses > 0));
  check(back.events == source.remapped(map));
  return 0;
}
