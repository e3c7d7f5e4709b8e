// The Standard MIDI File reader: header search, track chunks, one event at a time.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/midifile.h"
#include "midi/midiwire.h"
#include "midi/resets.h"

namespace {

constexpr uint32_t tagmthd = 0x4D546864;  // "MThd"
constexpr uint32_t tagmtrk = 0x4D54726B;  // "MTrk"

namespace Meta {
constexpr int16_t sequencenumber = 0x00, lasttext = 0x0F, channelprefix = 0x20,
                  portprefix = 0x21, endoftrack = 0x2F, tempo = 0x51, smpteoffset = 0x54,
                  timesignature = 0x58, keysignature = 0x59;
}

const char* const textkinds[16] = {nullptr,  "text",   "copyright", "trackname",
                                   "instrument", "lyric", "marker", "cuepoint"};

// The templates of the reset recognition.
const uint8_t* const resetgm = resetmessages[RESET_GM].bytes;
const uint8_t* const resetgs = resetmessages[RESET_GS].bytes;
const uint8_t* const resetgs7f = resetmessages[RESET_GS7F].bytes;
const uint8_t* const resetxg = resetmessages[RESET_XG].bytes;

// Lengths and ends are compared in 64 bits so that a length from the file cannot wrap.
int32_t clampend(int64_t end) { return end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end); }

}  // namespace

bool matchsysex(const uint8_t* templ, const uint8_t* data, uint32_t length) {
  if (templ[0] == 0xF0) templ++;
  for (uint32_t i = 0;; i++) {
    if (i >= length) return false;
    uint8_t t = templ[i], d = data[i];
    if (i == 1 && (t >> 4) == 1) {
      if ((d >> 4) != 1) return false;  // any device number 0x10-0x1F
    } else if (t != d) {
      return false;
    }
    if (t == 0xF7) return i + 1 == length;
  }
}

void MidiFile::report(const char* fmt, int byte) {
  char text[48];
  std::snprintf(text, sizeof text, fmt, byte);
  error(text);
}

// ---- reading primitives ----

int16_t MidiFile::skip(int32_t n) {
  if (n < 0 || int64_t{curpos} + n > midilength()) return 0;
  curpos += n;
  return 1;
}

const uint8_t* MidiFile::lookslow(uint16_t n) {
  if (peekown == 0 && !writing && curpos >= bufpos && curpos < bufpos + bufcount) {
    // Ask once for the rest of the loaded window: when the answer is that window itself, still
    // where it was, the reads inside the stream's window need no call for the rest of the track.
    const uint8_t* own = buffer + (curpos - bufpos);
    const int32_t rest = bufpos + bufcount - curpos;
    const uint8_t* p = peek(static_cast<uint16_t>(rest));
    peekown = p && p == own && p == buffer + (curpos - bufpos) ? 1 : 2;
    if (peekown == 1 && n <= rest) return p;
  }
  return peek(n);
}

const uint8_t* MidiFile::takefailed(uint16_t n) {
  if (getbufsize() == 0) {
    error("out of memory");
  } else if (n > getbufsize()) {
    warning("midi event larger than internal bufsize ignored");
  } else if (n > 0) {
    error("unexpected end of file");
    stopflag = 1;
    errorflag = 1;
  }
  return nullptr;
}

uint16_t MidiFile::read16() {
  const uint8_t* p = take(2);
  return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
}

uint32_t MidiFile::read24() {
  const uint8_t* p = take(3);
  return p ? uint32_t{p[0]} << 16 | p[1] << 8 | p[2] : 0;
}

uint32_t MidiFile::read32() {
  const uint8_t* p = take(4);
  return p ? uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3] : 0;
}

uint32_t MidiFile::readvarlonger() {
  uint32_t v = 0;
  if (const uint8_t* p = look(4)) {
    // The whole number lies in the window: a byte below 0x80 or the fourth ends it.
    uint8_t k = 0;
    for (;;) {
      const uint8_t b = p[k++];
      v = v << 7 | (b & 0x7F);
      if (b < 0x80 || k == 4) break;
    }
    curpos += k;
    varlenbytes = k;
    return v;
  }
  varlenbytes = 0;
  for (;;) {
    int16_t b = readbyte();
    if (b < 0) {
      error("unexpected end of file");
      errorflag = 1;
      return 0;
    }
    varlenbytes++;
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80) || varlenbytes == 4) return v;
  }
}

// ---- header ----

int32_t MidiFile::findheader() {
  int32_t pos = 0;
  while (pos < midilength()) {
    seek(pos);
    uint16_t n = available(pos);
    const uint8_t* p = peek(n);
    if (!p) break;
    const int32_t from = pos;
    // Each window starts where the last one's final three bytes began, so a tag that
    // straddles two windows is still found.
    for (; n >= 4; p++, pos++, n--) {
      if (p[0] == 'M' && p[1] == 'T' && p[2] == 'h' && p[3] == 'd') {
        seek(pos);
        return pos;
      }
    }
    if (midilength() - pos < 4 || pos == from) break;
  }
  seek(0);
  return -1;
}

int16_t MidiFile::readheader() {
  errorflag = 0;
  if (!hasdata()) return 0;  // nothing to read: the caller reports an unopened file
  if (findheader() < 0 || read32() != tagmthd) {
    error("missing midi header MThd");
    return 0;
  }
  if (read32() != 6) {
    error("illegal midi header");
    return 0;
  }
  format = static_cast<int16_t>(read16());
  if (format < 0 || format > 2) {
    error("invalid midi version");
    return 0;
  }
  ntracks = read16();
  unitsperbeat_ = static_cast<int16_t>(read16());
  timedivisor = int32_t{unitsperbeat_} * 1000;
  curtempo = 500000;
  fileheader(format, ntracks, unitsperbeat_);
  return errorflag ? 0 : 1;
}

int16_t MidiFile::readfile() {
  errorflag = 0;
  eventstart = curpos;
  if (!readheader()) return 0;
  eventstart = curpos;
  // A wider counter: a track count of 65535 must not wrap the loop.
  for (uint32_t t = 1; t <= ntracks; t++) {
    curtrack = static_cast<uint16_t>(t);
    if (!readtrack(curtrack)) return 0;
  }
  if (curpos >= midilength()) {
    lastpercent = 100;
    progress(100);
  }
  endoffile();
  return 1;
}

// ---- tracks ----

int16_t MidiFile::newpercent() {
  const int32_t len = midilength();
  if (len <= 0) return lastpercent;
  {
    // The range of positions that give the same percentage, so most events need no division.
    int64_t p = int64_t{curpos} * 100 / len;
    if (p > INT16_MAX) p = INT16_MAX;
    if (p < 0) p = 0;
    pctval = static_cast<int16_t>(p);
    pctlo = clampend((p * len + 99) / 100);
    // A stream being written grows, so there the range holds for this call only.
    pctspan = writing ? 0 : static_cast<uint32_t>(clampend(((p + 1) * len + 99) / 100) - pctlo);
  }
  return pctval;
}

int16_t MidiFile::readtrack(uint16_t tracknumber) {
  if (errorflag) return 0;
  dropwindow();
  stopflag = 0;
  curticks = curms = msrest = 0;
  runningstatus = -1;
  eventstart = curpos;
  if (read32() != tagmtrk) {
    error("missing midi track MTrk");
    return 0;
  }
  // The length is unsigned; one larger than the positions can reach runs to the end of the
  // stream, where the read fails as for any track cut short.
  uint32_t len = read32();
  int64_t room = int64_t{INT32_MAX} - curpos;
  chunklength = len > room ? static_cast<int32_t>(room) : static_cast<int32_t>(len);
  trackchannel = scantrackchannel(chunklength);
  trackbegin(tracknumber, chunklength, trackchannel);
  const int32_t end = curpos + chunklength;
  runningstatus = -1;
  pausecut = PauseCut{};
  pauseclock = 0;
  endjoin();
  if (!(options & MF_TRACKSKIP) && !trackevents(end)) return 0;
  if (!(options & MF_TRACKSKIP)) endjoin();
  // A read error met by the channel scan sets stopflag too, so trackevents may not have
  // run; the track has failed all the same.
  if (errorflag) return 0;
  if (pausecut.ticks && (pausecut.unread = countevents(end)) > 0) {
    pausecut.track = tracknumber;
    trackcut(pausecut);
  }
  stopflag = 0;
  seek(end);
  eventstart = curpos;
  trackfinish(tracknumber);
  return 1;
}

int16_t MidiFile::scantrackchannel(int32_t len) {
  if (options & MF_TRACKSKIP) return -1;
  uint16_t n = available(curpos);
  if (len < n) n = len < 0 ? 0 : static_cast<uint16_t>(len);
  const uint8_t* w = peek(n);
  if (!w) return -1;
  const int32_t start = curpos, end = curpos + n;
  int16_t channel = -1, status = -1;
  uint32_t i = 0;
  // Bulk pass: while a delta time, a status and two data bytes surely lie inside the window,
  // channel messages and meta events need no bound checks of their own; anything else, and the
  // last few bytes, go on to the passes below. Each step is a branch by kind rather than a
  // length computed from the bytes, so that the next event's position need not wait for this
  // one's bytes: the running status's data length is kept, and a repeated status needs none.
  uint32_t datalen = 2;
  uint32_t mine = channel >= 0 ? static_cast<uint32_t>(channel) : 0x10;  // 0x10 matches none
  while (n >= 8 && i <= n - 8u) {
    uint32_t k = i + 1;
    if (w[i] >= 0x80) {
      if (w[i + 1] < 0x80) k = i + 2;
      else if (w[i + 2] < 0x80) k = i + 3;
      else k = i + 4;
    }
    const uint32_t b = w[k];
    // The commonest event: a status with two data bytes (8n-Bn, En) on the channel seen so
    // far, as note on and note off alternate.
    if ((b & 0x0F) == mine && ((0x4F00u >> (b >> 4)) & 1)) {
      status = static_cast<int16_t>(b);
      datalen = 2;
      i = k + 3;
      continue;
    }
    if (b < 0x80) {
      if (status < 0) break;  // data without a status
      i = k + datalen;
      continue;
    }
    if (static_cast<int16_t>(b) == status) {
      i = k + 1 + datalen;
      continue;
    }
    k++;
    if (b < 0xF0) {
      status = static_cast<int16_t>(b);
      datalen = midiwire::datalength(b);
      const int16_t evchannel = static_cast<int16_t>(b & 0x0F);
      if (evchannel != channel) {
        if (channel != -1) {
          seek(start);
          return -2;
        }
        channel = evchannel;
        mine = b & 0x0F;
      }
      i = k + datalen;
      continue;
    }
    if (b != 0xFF) break;
    if (++k > n - 4u) break;  // the type, then room for the longest length
    uint32_t v = 0, c = 0;
    for (;;) {
      const uint8_t x = w[k++];
      v = v << 7 | (x & 0x7F);
      if (x < 0x80 || ++c == 4) break;
    }
    if (v > n - k) break;
    i = k + v;
  }
  // Careful pass over the window itself for the events that lie wholly inside it; the first one
  // that does not (or a system-exclusive event) is left to the reading primitives below.
  while (i < n) {
    uint32_t k = i, v = 0;
    for (int b = 0; b < 4 && k < n; b++) {
      if (w[k++] < 0x80) break;  // the delta time
    }
    if (k >= n) break;
    int16_t st = w[k] < 0x80 && status >= 0 ? status : w[k++];
    int16_t evchannel = -1;
    if (st >= 0x80 && st < 0xF0) {
      k += midiwire::datalength(uint8_t(st));
      if (k > n) break;
      evchannel = st & 0x0F;
      status = st;
    } else if (st == 0xFF) {
      k++;  // the type
      bool whole = false;
      for (int b = 0; b < 4 && k < n; b++) {
        uint8_t c = w[k++];
        v = v << 7 | (c & 0x7F);
        if (c < 0x80 || b == 3) {
          whole = true;
          break;
        }
      }
      if (!whole || v > n - k) break;
      k += v;
    } else if (st == 0xF2 || st == 0xF3) {
      k += st == 0xF2 ? 2 : 1;
      if (k > n) break;
    } else if (st == 0xF6 || st == 0xF8 || (st >= 0xFA && st <= 0xFC) || st == 0xFE) {
    } else if (st != 0xF0) {
      seek(start);
      return channel;  // the scan stops at F7, undefined bytes and data without status
    } else {
      break;  // system exclusive
    }
    i = k;
    if (evchannel >= 0) {
      if (channel == -1) {
        channel = evchannel;
      } else if (channel != evchannel) {
        seek(start);
        return -2;
      }
    }
  }
  curpos = start + static_cast<int32_t>(i);
  while (curpos < end && !errorflag) {
    readvarlen();
    if (errorflag) break;
    int16_t st;
    const uint8_t* b = look(1);
    if (b && *b < 0x80 && status >= 0) {
      st = status;
    } else if (b) {
      st = *b;
      curpos++;
    } else {
      st = readbyte();
    }
    int16_t evchannel = -1;
    bool stop = false;
    if (st >= 0x80 && st < 0xF0) {
      evchannel = st & 0x0F;
      take(midiwire::datalength(uint8_t(st)));
      status = st;
    } else {
      switch (st) {
        case 0xF0: {
          uint32_t l = sysexlength(end - curpos);
          stop = l == 0 || !skip(static_cast<int32_t>(l));
          break;
        }
        case 0xF2: case 0xF3: take(midiwire::datalength(uint8_t(st))); break;
        case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: break;
        case 0xFF: {
          readbyte();
          uint32_t l = readvarlen();
          stop = errorflag || l > INT32_MAX || !skip(static_cast<int32_t>(l));
          break;
        }
        default: stop = true; break;  // F7, undefined system bytes, no status
      }
    }
    if (stop) break;
    if (evchannel >= 0) {
      if (channel == -1) {
        channel = evchannel;
      } else if (channel != evchannel) {
        channel = -2;
        break;
      }
    }
  }
  seek(start);
  return channel;
}

// ---- events ----

// Whether data of l bytes at q is handed over in the buffer rather than by file position. The
// buffer must hold more than the data; a stream without a file has nowhere else to hand it
// from, so there the data may fill the buffer exactly.
bool MidiFile::fits(int32_t q, uint32_t l) const {
  uint16_t a = available(q);
  return a > l || (!getf() && a == l);
}

uint32_t MidiFile::sysexlength(int32_t maxlength) {
  bool found = false;
  return packetlength(maxlength, found);
}

// A system-exclusive event (F0 or F7) is read by the length it announces, whatever its last
// byte, wherever that length lies within maxlength; only where it does not is the data taken
// to run to the first F7, so a file whose length is wrong is still read as far as it can be.
uint32_t MidiFile::packetlength(int32_t maxlength, bool& found) {
  found = false;
  if (maxlength < 0) maxlength = 0;
  const int32_t start = curpos;
  uint16_t n = available(curpos);
  if (maxlength < n) n = static_cast<uint16_t>(maxlength);
  const uint8_t* p = look(n);
  if (!p) return 0;
  uint32_t l = 0;
  for (int k = 0; k < 4 && k < n; k++) {
    l = l << 7 | (p[k] & 0x7F);
    if (p[k] < 0x80) {
      // The prefix and the data it announces must both lie within maxlength.
      if (k + 1 + int64_t{l} <= maxlength) {
        seek(static_cast<int32_t>(int64_t{start} + k + 1));
        found = true;
        return l;
      }
      break;
    }
  }
  seek(start);
  for (uint32_t count = 0; count < static_cast<uint32_t>(maxlength);) {
    const uint8_t* b = take(1);
    if (!b) break;
    count++;
    if (*b == 0xF7) {
      seek(start);
      found = true;
      return count;
    }
  }
  seek(start);
  return 0;
}

void MidiFile::controlchange(uint8_t st, uint8_t number, uint8_t value) {
  const int16_t ch = st & 0x0F;
  switch (number) {
    case 0: bankselectmsb(ch, value); break;
    case 1: modulation(ch, value); break;
    case 2: breath(ch, value); break;
    case 4: footcontroller(ch, value); break;
    case 5: portamentotime(ch, value); break;
    case 6: dataentry(ch, value); break;
    case 7: volume(ch, value); break;
    case 10: pan(ch, value); break;
    case 11: expression(ch, value); break;
    case 32: bankselectlsb(ch, value); break;
    case 64: sustain(ch, value); break;
    case 91: reverb(ch, value); break;
    case 93: chorus(ch, value); break;
    case 96: dataincrement(ch, value); break;
    case 97: datadecrement(ch, value); break;
    case 100: rpnlsb(ch, value); break;
    case 101: {
      // RPN 0 (pitch-bend sensitivity) written out in full: 101=0, 100=0, 6=s, zero deltas.
      const uint8_t* s = value == 0 ? look(8) : nullptr;
      if (s && s[0] == 0 && s[1] == st && s[2] == 0x64 && s[3] == 0 && s[4] == 0 &&
          s[5] == st && s[6] == 0x06) {
        int16_t semitones = s[7];
        curpos += 8;
        pitchbendrange(ch, semitones);
      } else {
        rpnmsb(ch, value);
      }
      break;
    }
    default: controller(ch, number, value); break;
  }
}

// A whole exclusive (its data up to and with the F7): a reset where one is recognised, else
// sysex, or rawmessage as the options ask.
void MidiFile::wholesysex(uint16_t n, const uint8_t* d) {
  if (!(options & MF_NORESETS)) {
    if (matchsysex(resetgm, d, n)) gmsystemon();
    else if (matchsysex(resetgs, d, n)) gsreset();
    else if (matchsysex(resetgs7f, d, n)) gsreset7f();
    else if (matchsysex(resetxg, d, n)) xgsystemon();
    else sysex(n, d);
  } else if (options & MF_RAWSYSTEM) {
    rawmessage(0xF0, n, d);
  } else {
    sysex(n, d);
  }
}

// A split exclusive's packets are kept here until the one that ends in F7 makes it whole.
void MidiFile::joinpacket(const uint8_t* d, uint32_t l) {
  if (!joinlost && uint64_t{joinlen} + l <= joinmax) {
    if (joinlen + l > joincap) {
      const uint32_t cap = std::min<uint32_t>(joinmax, std::max<uint32_t>(joinlen + l, 2 * joincap));
      auto* grown = static_cast<uint8_t*>(std::realloc(joinbuf, cap));
      if (grown) {
        joinbuf = grown;
        joincap = cap;
      }
    }
    if (joinlen + l <= joincap) {
      if (l) std::memcpy(joinbuf + joinlen, d, l);
      joinlen += l;
      return;
    }
  }
  joinlost = 1;
}

void MidiFile::endjoin() {
  if (joining && !(options & MF_SYSEXPACKETS)) warning("a split system exclusive that never ends is left out");
  joining = 0;
  joinlost = 0;
  joinlen = 0;
}

// An F0 or F7 event. By itself an F0 event is an exclusive whole, or the first packet of a
// split one when its data does not end in F7; the F7 events after such a first packet carry
// the rest, up to the one that ends in F7, and are handed on joined as one exclusive. Any
// other F7 event is an escape: bytes to be sent as they are. With MF_SYSEXPACKETS a split
// exclusive's packets and the escapes go to sysexpacket as they are in the file.
int16_t MidiFile::readsysex(uint8_t status, int32_t end) {
  bool found;
  uint32_t l = packetlength(clampend(int64_t{end} - curpos), found);
  if (!found) {
    error("end of sysex not found");
    return 0;
  }
  const int32_t q = curpos;
  const bool fit = fits(q, l);
  const bool packets = options & MF_SYSEXPACKETS;
  const uint8_t* d = nullptr;
  if (fit && !(d = take(static_cast<uint16_t>(l))) && l) return 0;
  if (!fit) skip(static_cast<int32_t>(l));
  auto aspacket = [&] {
    if (fit) sysexpacket(status, static_cast<uint16_t>(l), d);
    else sysexpacketat(status, getf(), q, static_cast<int32_t>(l));
  };
  // Whether the event's data ends in F7: in the window, or in the file.
  bool ended = false;
  if (l > 0) {
    if (fit) {
      ended = d[l - 1] == 0xF7;
    } else {
      const int32_t after = curpos;
      seek(static_cast<int32_t>(q + l - 1));
      const uint8_t* last = look(1);
      ended = last && *last == 0xF7;
      seek(after);
    }
  }
  if (status == 0xF7 && !joining) {
    if (packets) aspacket();
    else if (fit) escape(static_cast<uint16_t>(l), d);
    return 1;
  }
  if (status == 0xF0) {
    endjoin();
    if (ended) {
      if (fit) {
        wholesysex(static_cast<uint16_t>(l), d);
      } else if (options & MF_RAWSYSTEM) {
        rawmessageat(0xF0, getf(), q, static_cast<int32_t>(l));
      } else {
        sysexat(getf(), q, static_cast<int32_t>(l));
      }
      return 1;
    }
    joining = 1;
  }
  if (packets) {
    aspacket();
    if (ended) joining = 0;
    return 1;
  }
  if (fit) {
    joinpacket(d, l);
  } else {
    // Beyond the buffer's window: taken from the stream a window at a time.
    const int32_t after = curpos;
    for (uint32_t done = 0; done < l && !joinlost;) {
      seek(static_cast<int32_t>(q + done));
      const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(l - done, available(curpos)));
      const uint8_t* part = n ? look(n) : nullptr;
      if (!part) {
        joinlost = 1;
        break;
      }
      joinpacket(part, n);
      done += n;
    }
    seek(after);
  }
  if (!ended) return 1;
  if (joinlost) warning("a split system exclusive longer than 65535 bytes is left out");
  else wholesysex(static_cast<uint16_t>(joinlen), joinbuf);
  joining = 0;
  joinlost = 0;
  joinlen = 0;
  return 1;
}

int16_t MidiFile::readmeta() {
  const int16_t type = readbyte();
  if (type < 0) return 0;
  uint32_t l = readvarlen();
  if (errorflag) return 0;
  int32_t q = curpos;
  // Data that runs past the end of the stream cannot be handed on, by pointer or by position.
  if (int64_t{q} + l > midilength()) {
    error("unexpected end of file");
    stopflag = 1;
    errorflag = 1;
    return 0;
  }
  const int32_t len = static_cast<int32_t>(l);
  const uint8_t* d;
  if (options & MF_RAWSYSTEM) {
    // Delivered from the type byte on.
    const int32_t head = 1 + varlenbytes;
    q -= head;
    l += head;
    curpos = q;
    if (available(q) >= l) {
      if (!(d = take(static_cast<uint16_t>(l)))) return 0;
      rawmessage(0xFF, static_cast<uint16_t>(l), d);
    } else {
      rawmessageat(0xFF, getf(), q, static_cast<int32_t>(l));
    }
  } else if ((options & MF_ALLMETA) && type != Meta::endoftrack) {
    if (fits(q, l)) {
      if (!(d = take(static_cast<uint16_t>(l)))) return 0;
      meta(type, static_cast<uint16_t>(l), d);
    } else {
      metaat(type, getf(), q, len);
    }
  } else if (available(q) < l) {
    metaat(type, getf(), q, len);
  } else {
    const uint16_t n = static_cast<uint16_t>(l);
    auto asmeta = [&]() {
      if (const uint8_t* m = take(n)) meta(type, n, m);
    };
    switch (type) {
      case Meta::sequencenumber:
        if (n == 2) metasequencenumber(read16());
        else asmeta();
        break;
      case Meta::channelprefix:
      case Meta::portprefix:
        if (n == 1) {
          int16_t b = readbyte();
          if (type == Meta::channelprefix) metachannelprefix(b);
          else metaportprefix(b);
        } else {
          asmeta();
        }
        break;
      case Meta::endoftrack: metaendoftrack(); break;
      case Meta::tempo:
        // Three bytes whatever the length; the event still ends where its length says.
        curtempo = static_cast<int32_t>(read24());
        metatempo(curtempo);
        break;
      case Meta::smpteoffset:
        if (n == 5 && (d = take(5))) metasmpteoffset(d[0] >> 5, d[0] & 0x1F, d[1], d[2], d[3], d[4]);
        else if (n != 5) asmeta();
        break;
      case Meta::timesignature:
        // The denominator is passed as a power of two; one that a 16-bit value cannot hold
        // goes to meta like any other odd time signature.
        if (n == 4 && (d = take(4))) {
          if (d[1] <= 14) metatimesignature(d[0], static_cast<int16_t>(1 << d[1]), d[2], d[3]);
          else meta(type, n, d);
        } else if (n != 4) {
          asmeta();
        }
        break;
      case Meta::keysignature:
        if (n == 2 && (d = take(2))) {
          int16_t sf = static_cast<int8_t>(d[0]), mi = static_cast<int8_t>(d[1]);
          if (sf >= -7 && sf <= 7 && mi >= 0 && mi <= 1) metakeysignature(sf, mi);
          else meta(type, n, d);
        } else if (n != 2) {
          asmeta();
        }
        break;
      default:
        if (type >= 1 && type <= Meta::lasttext) {
          if ((d = take(n))) metatext(type, n, textkinds[type], d);
        } else {
          asmeta();
        }
        break;
    }
  }
  seek(q + static_cast<int32_t>(l));
  return 1;
}

// A channel message with two data bytes, d; notes with valid data bytes and no raw delivery,
// the commonest events, are sent straight on.
inline void MidiFile::twobytes(uint8_t status, const uint8_t* d) {
  if (status < 0xA0 && !(options & MF_RAWNOTES) && ((d[0] | d[1]) & 0x80) == 0) {
    if (status >= 0x90 && d[1] != 0) noteon(status & 0x0F, d[0], d[1]);
    else noteoff(status & 0x0F, d[0], d[1]);
  } else {
    channelmessage(status, d);
  }
}

// A channel message whose data bytes d have been consumed; the status is the running status.
void MidiFile::channelmessage(uint8_t status, const uint8_t* d) {
  const int16_t ch = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80:
    case 0x90: {
      const uint8_t note = d[0], vel = d[1];
      if (note >= 128) warning("invalid note value used");
      if (vel >= 128) warning("invalid note velocity used");
      if (options & MF_RAWNOTES) rawmessage(status, 2, d);
      else if (status < 0x90 || vel == 0) noteoff(ch, note, vel);
      else noteon(ch, note, vel);
      break;
    }
    case 0xA0:
      if (options & MF_RAWPOLYPRESSURE) rawmessage(status, 2, d);
      else polypressure(ch, d[0], d[1]);
      break;
    case 0xB0: {
      const uint8_t number = d[0], value = d[1];
      if (value >= 128) warning("invalid control value used");
      if (options & MF_RAWCONTROLLERS) rawmessage(status, 2, d);
      else if (options & MF_ALLCONTROLLERS) controller(ch, number, value);
      else controlchange(status, number, value);
      break;
    }
    case 0xC0:
      if (d[0] >= 128) warning("invalid program used");
      if (options & MF_RAWPROGRAM) rawmessage(status, 1, d);
      else programchange(ch, d[0]);
      break;
    case 0xD0:
      if (options & MF_RAWCHANPRESSURE) rawmessage(status, 1, d);
      else channelpressure(ch, d[0]);
      break;
    default:  // 0xE0
      if (options & MF_RAWPITCHBEND) rawmessage(status, 2, d);
      else pitchbendchange(ch, static_cast<int16_t>(d[0] + 128 * d[1]));
      break;
  }
}

// The body is an inline helper so that the track loop, which calls readevent for every event,
// can have it inlined behind the compiler's check that the object's readevent is this one.
int32_t MidiFile::readevent(int32_t end) { return nextevent(end); }

inline int32_t MidiFile::nextevent(int32_t end) {
  if (errorflag) return 0;
  const int32_t at = curpos;
  eventstart = at;
  // A channel message inside the window, the usual event, in one look: the status byte (or
  // the running status) and at most two data bytes. Anything else takes the full path. The
  // next position is set in branches by kind rather than computed from the bytes, so that the
  // next event's reads need not wait for this one's.
  const uint32_t off = static_cast<uint32_t>(at) - static_cast<uint32_t>(bufpos);
  if (peekown != 1 || uint64_t{off} + 3 > bufcount) [[unlikely]]
    return readany(end);
  const uint8_t* w = buffer + off;
  if (w[0] >= 0x80) {
    const uint8_t status = w[0];
    if (status >= 0xF0) [[unlikely]]
      return readany(end);
    runningstatus = status;
    if (midiwire::datalength(status) == 1) {
      curpos = at + 2;
      channelmessage(status, w + 1);
    } else {
      curpos = at + 3;
      twobytes(status, w + 1);
    }
  } else {
    if (runningstatus < 0) [[unlikely]]
      return readany(end);
    const uint8_t status = static_cast<uint8_t>(runningstatus);
    if (midiwire::datalength(status) == 1) {
      curpos = at + 1;
      channelmessage(status, w);
    } else {
      curpos = at + 2;
      twobytes(status, w);
    }
  }
  return curpos - eventstart;
}

// The events of the track up to end, readtrack's loop: 0 when the track failed. It stands after
// readevent so that readevent's body can be inlined into it.
int16_t MidiFile::trackevents(int32_t end) {
  // The positions from lo on that lie inside the track and give the percentage p: one test
  // per event covers both the end of the track and a change of the percentage.
  int32_t lo = 0;
  uint32_t span = 0;
  int16_t p = 0;
  while (!stopflag) {
    if (static_cast<uint32_t>(curpos) - static_cast<uint32_t>(lo) >= span) [[unlikely]] {
      if (curpos >= end) break;
      p = percent();
      lo = pctlo;
      const uint32_t off = static_cast<uint32_t>(curpos) - static_cast<uint32_t>(lo);
      const uint32_t inside = static_cast<uint32_t>(end) - static_cast<uint32_t>(lo);
      span = off < pctspan ? std::min(pctspan, inside) : 0;
    }
    if (p != lastpercent) [[unlikely]] {
      lastpercent = p;
      progress(p);
    }
    uint32_t d = readvarlen();
    if (d >= maxdelta) [[unlikely]] {
      largepause(d);
      stopflag = 1;
      // The event after it is left unread too: counted from its delta time on.
      pausecut.at = static_cast<uint32_t>(curticks);
      pausecut.ticks = d;
      curpos -= varlenbytes;
      continue;
    }
    deltatime(d);
    if (errorflag) [[unlikely]]
      return 0;
    curticks = static_cast<int32_t>(static_cast<uint32_t>(curticks) + d);
    advanceclock(d);
    const int32_t r = readevent(end);
    if (r <= 0) [[unlikely]] {
      stopflag = 0;
      return 0;
    }
    if (errorflag) [[unlikely]]
      return 0;
  }
  if (pauseclock) {
    // The clock took the last step for a mistake; the event after it was still read.
    pausecut.at = static_cast<uint32_t>(curticks) - pauseclock;
    pausecut.ticks = pauseclock;
  }
  return 1;
}

int32_t MidiFile::readany(int32_t end) {
  int16_t st;
  // One look serves both the running-status test and the status byte itself.
  const uint8_t* b = look(1);
  if (b && *b < 0x80 && runningstatus >= 0) {
    st = runningstatus;
  } else if (b) {
    st = *b;
    curpos++;
  } else {
    st = readbyte();  // reports the end of the stream
    if (st < 0) return 0;
  }
  if (st < 0x80) {
    report("illegal midi command %02X", st);
    return 0;
  }
  const uint8_t status = static_cast<uint8_t>(st);
  if (st < 0xF0) {
    const uint8_t* d = take(midiwire::datalength(status));
    if (!d) return 0;
    runningstatus = st;
    channelmessage(status, d);
    return curpos - eventstart;
  }
  const bool raw = options & MF_RAWSYSTEM;
  const uint8_t* d;
  switch (st) {
    case 0xF0:
    case 0xF7:
      if (!readsysex(status, end)) return 0;
      break;
    case 0xFF:
      if (!readmeta()) return 0;
      break;
    case 0xF2:
      if (!(d = take(2))) return 0;
      if (raw) rawmessage(status, 2, d);
      else songposition(static_cast<int16_t>(d[0] + 128 * d[1]));
      break;
    case 0xF3:
      if (!(d = take(1))) return 0;
      if (raw) rawmessage(status, 1, d);
      else songselect(d[0]);
      break;
    case 0xF6: raw ? rawmessage(status, 0, nullptr) : tunerequest(); break;
    case 0xF8: raw ? rawmessage(status, 0, nullptr) : timingclock(); break;
    case 0xFA: raw ? rawmessage(status, 0, nullptr) : songstart(); break;
    case 0xFB: raw ? rawmessage(status, 0, nullptr) : songcontinue(); break;
    case 0xFC: raw ? rawmessage(status, 0, nullptr) : songstop(); break;
    case 0xFE: raw ? rawmessage(status, 0, nullptr) : activesensing(); break;
    default:
      report("unexpected command byte %02X", st);
      return 0;
  }
  return curpos - eventstart;
}

// ---- counting what is left ----

uint32_t MidiFile::countevents(int32_t end) {
  const int32_t from = curpos;
  const int16_t status = runningstatus;
  // Nothing past the stream: the reads below must never meet its end and report it.
  end = static_cast<int32_t>(std::min<int64_t>(end, midilength()));
  uint32_t n = 0;
  while (curpos < end) {
    // The delta time: up to four bytes, the last one below 0x80 or the fourth.
    const uint8_t* p = look(static_cast<uint16_t>(std::min<int32_t>(4, end - curpos)));
    if (!p) break;
    int k = 0;
    while (k < 3 && k + 1 < end - curpos && p[k] >= 0x80) k++;
    curpos += k + 1;
    if (!skipevent(end)) break;
    n++;
  }
  curpos = from;
  runningstatus = status;
  return n;
}

bool MidiFile::skipevent(int32_t end) {
  if (curpos >= end) return false;
  const uint8_t* b = look(1);
  if (!b) return false;
  uint8_t st = *b;
  if (st < 0x80) {
    if (runningstatus < 0) return false;
    st = static_cast<uint8_t>(runningstatus);
  } else {
    curpos++;
  }
  int64_t len = 0;
  if (midiwire::ischannel(st)) {
    runningstatus = st;
    len = midiwire::datalength(st);
  } else {
    switch (st) {
      case 0xF0:
      case 0xF7: {
        bool found;
        len = packetlength(end - curpos, found);
        if (!found) return false;
        break;
      }
      case 0xFF: {
        // The type, then the length as a variable-length number.
        if (int64_t{end} - curpos < 2) return false;
        const uint8_t* p = look(static_cast<uint16_t>(std::min<int32_t>(5, end - curpos)));
        if (!p) return false;
        const int32_t room = end - curpos;
        int32_t k = 1;
        uint32_t v = 0;
        for (;;) {
          if (k >= room) return false;
          const uint8_t c = p[k++];
          v = v << 7 | (c & 0x7F);
          if (c < 0x80 || k == 5) break;
        }
        curpos += k;
        len = v;
        break;
      }
      case 0xF2:
      case 0xF3: len = midiwire::datalength(st); break;
      case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC: case 0xFE: break;
      default: return false;  // the reader stops at these too
    }
  }
  if (curpos + len > end) return false;
  curpos += static_cast<int32_t>(len);
  return true;
}
