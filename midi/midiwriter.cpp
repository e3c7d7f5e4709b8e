// The Standard MIDI File writer: events encoded as the reader reads them, running status for
// notes, chunk lengths and the track count patched in place.
#include "midi/midiwriter.h"

#include <cstring>

#include "base/krassert.h"
#include "midi/midifile.h"
#include "midi/resets.h"

// Nonzero lets putstatus leave out a status byte equal to the last one; zero makes each event
// carry its own.
int16_t writerunningstatus = 1;

namespace {

// Four groups of seven bits, the most that putvarlen fits in its four bytes.
constexpr uint32_t varlenmax = 0x0FFFFFFF;


uint8_t lo(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }

}  // namespace

// Splits v into seven-bit groups, highest first, with the top bit set on all bytes but the last,
// and returns the byte count. For 200 (0xC8), 0x48 is stored last, 200 >> 7 leaves 1, and the
// output is 81 48 with a count of 2. The caller must leave room for four bytes.
uint32_t putvarlen(uint8_t* out, uint32_t v) {
  if (v < 0x80) {  // most delta times
    out[0] = static_cast<uint8_t>(v);
    return 1;
  }
  // Without the mask, a value of more than 28 bits would need a fifth group and k would run below
  // 0. Higher bits are dropped.
  v &= varlenmax;
  uint8_t b[4];
  int k = 4;
  b[--k] = static_cast<uint8_t>(v & 0x7F);
  while ((v >>= 7) != 0) b[--k] = static_cast<uint8_t>(0x80 | (v & 0x7F));
  for (int i = k; i < 4; i++) out[i - k] = b[i];
  return static_cast<uint32_t>(4 - k);
}

MidiWriter::MidiWriter(const char* name, FILE* f) : ByteStream(name, f, BS_WRITE) {}

// A writer that is destroyed without an explicit close still gets its last track ended and its
// counts patched.
MidiWriter::~MidiWriter() { close(); }

int16_t MidiWriter::close() {
  if (!closed) {
    // The track count sits at offset 10, after the chunk name (4), its length (4) and the format
    // (2). With no track begun, the number given to writeheader stays.
    if (trackcount > 0) {
      seek(10);
      write16(trackcount);
    }
    // Patching the count left the write position at 12; endtrack moves to the end of the data
    // itself, so this order does no harm.
    if (trackstart > 0) endtrack();
  }
  return ByteStream::close();
}

void MidiWriter::largepause(uint32_t) { warning("generating unrealistic large pause"); }

// ---- bytes ----

void MidiWriter::seek(int32_t pos) {
  // The position may equal the length, which appends, but never pass it, so no gap of unwritten
  // bytes can arise.
  KR_ASSERT(pos >= 0 && pos <= midilength());
  writepos = pos;
}

void MidiWriter::writebytes(uint32_t count, const uint8_t* data) {
  if (count == 0 || !data) return;
  // The usual write: a few bytes that join the open window and fit its buffer, which access
  // would hand out without a write-back; done here without the general rules.
  const int64_t end = int64_t{writepos} + count;
  // The write may start at the end of the bytes in use but not beyond, or the buffer would hold a
  // hole. The sum is made in 64 bits so that it cannot wrap near the top of the int32_t range.
  if (fp && writepos >= bufpos && writepos <= bufpos + bufcount && end <= int64_t{bufpos} + bufsize) {
    uint8_t* p = buffer + (writepos - bufpos);
    if (count <= 8) {
      for (uint32_t i = 0; i < count; i++) p[i] = data[i];
    } else {
      std::memcpy(p, data, count);
    }
    // Only a write that passes the old end makes the window or the stream longer. Patching a
    // length inside it changes neither.
    if (end > int64_t{bufpos} + bufcount) bufcount = static_cast<uint16_t>(end - bufpos);
    if (end > length) length = static_cast<int32_t>(end);
    writepos = static_cast<int32_t>(end);
    return;
  }
  writegeneral(count, data);
}

// count bytes of m, which holds eight readable bytes: at the end of the open window, when the
// buffer has room for eight, all eight are stored at once (the ones past count lie beyond the
// bytes in use, so they are never written back).
void MidiWriter::writeshort(uint32_t count, const uint8_t* m) {
  KR_ASSERT(count <= 8);
  const int32_t off = writepos - bufpos;
  // The write must reach the end of the bytes in use, or the eight-byte store would overwrite live
  // data. With bufcount 20, a write of 3 at offset 10 ends at 13 and takes the slower path; a
  // write of 4 at offset 20 fills 20 to 27 and sets bufcount to 24.
  if (fp && off >= 0 && off <= bufcount && off + static_cast<int32_t>(count) >= bufcount && off + 8 <= bufsize) {
    std::memcpy(buffer + off, m, 8);
    bufcount = static_cast<uint16_t>(off + static_cast<int32_t>(count));
    writepos += static_cast<int32_t>(count);
    if (writepos > length) length = writepos;
    return;
  }
  writebytes(count, m);
}

// Takes the write in pieces as large as available and access grant. On an early return, writepos
// stands just after the last byte stored and the rest is dropped without an error from here.
void MidiWriter::writegeneral(uint32_t count, const uint8_t* data) {
  while (count > 0) {
    uint32_t n = available(writepos);
    if (n == 0) return;
    if (n > count) n = count;
    uint8_t* p = access(writepos, static_cast<uint16_t>(n));
    if (!p) return;  // the stream has no room; it says so itself where that matters
    std::memcpy(p, data, n);
    writepos += static_cast<int32_t>(n);
    data += n;
    count -= n;
  }
}

void MidiWriter::writevarlen(uint32_t v) {
  uint8_t b[4];
  writebytes(putvarlen(b, v), b);
}

// The high byte goes first, as the file format asks, whatever the byte order of the machine;
// write24 and write32 do the same.
void MidiWriter::write16(uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  writebytes(2, b);
}

void MidiWriter::write24(uint32_t v) {
  const uint8_t b[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
  writebytes(3, b);
}

void MidiWriter::write32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  writebytes(4, b);
}

void MidiWriter::writestatus(uint8_t status, int16_t first) {
  uint8_t b;
  // When running status applies, the count is 0 and b was never set; writebytes returns before
  // reading it.
  writebytes(putstatus(&b, status, first), &b);
}

// Stores the status at out unless it can be implied, and returns how many bytes it stored, 0 or 1.
// Only note statuses, 0x80 to 0x9F, are ever left out.
uint32_t MidiWriter::putstatus(uint8_t* out, uint8_t status, int16_t first) {
  KR_ASSERT(status >= 0x80);
  // A data byte with its top bit set would read as a status byte of its own.
  const bool same = writerunningstatus && status <= 0x9F && status == laststatus && !(first & 0x80);
  // Remembered for every kind of event, so a meta event between two note ons makes the second
  // write its status again. noteoff reads it too.
  laststatus = status;
  if (same) return 0;
  *out = status;
  return 1;
}

// Events not built by channel1 or channel2 start here, since the delta time must precede the
// status byte.
void MidiWriter::flushdelta() {
  // After endtrack the write position lies inside the closed track's header.
  KR_ASSERT(trackstart > 0);
  writevarlen(pendingdelta);
  pendingdelta = 0;
}

// Returns the number of bytes read, which is below count when the file ends early. The read
// position of f is put back, so a caller in the middle of reading it is not disturbed.
int32_t MidiWriter::copyfromfile(FILE* f, int32_t position, int32_t count) {
  if (!f || count <= 0) return 0;
  const long saved = std::ftell(f);
  int32_t done = 0;
  if (std::fseek(f, position, SEEK_SET) == 0) {
    uint8_t block[256];
    while (done < count) {
      size_t want = static_cast<size_t>(count - done) < sizeof block
                        ? static_cast<size_t>(count - done)
                        : sizeof block;
      size_t got = std::fread(block, 1, want, f);
      if (got == 0) break;
      writebytes(static_cast<uint32_t>(got), block);
      done += static_cast<int32_t>(got);
    }
  }
  if (saved >= 0) std::fseek(f, saved, SEEK_SET);
  return done;
}

// Clips count to what the file holds from position on, so that a length written ahead of the data
// is true. In a file of 100 bytes, position 90 and count 20 give 10. A failed seek leaves end at
// -1 and gives 0.
int32_t MidiWriter::heldinfile(FILE* f, int32_t position, int32_t count) {
  if (!f || position < 0 || count <= 0) return 0;
  const long saved = std::ftell(f);
  long end = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
  if (saved >= 0) std::fseek(f, saved, SEEK_SET);
  if (end <= position) return 0;
  return end - position < count ? static_cast<int32_t>(end - position) : count;
}

// The length is written before the bytes: whatever the file fails to yield is made up with
// zeros, so that the chunk stays readable.
void MidiWriter::copyexactly(FILE* f, int32_t position, int32_t count) {
  for (int32_t got = copyfromfile(f, position, count); got < count; got++) writebyte(0);
}

// ---- file structure ----

void MidiWriter::writeheader(int16_t format, uint16_t ntracks, int16_t div) {
  // Call this before the first begintrack: a track start of 0 would read as no track open. The
  // track count is provisional, as close replaces it once a track was begun.
  seek(0);
  writebytes(4, reinterpret_cast<const uint8_t*>("MThd"));
  write32(6);
  write16(static_cast<uint16_t>(format));
  write16(ntracks);
  write16(static_cast<uint16_t>(div));
  division = div;
}

void MidiWriter::begintrack() {
  if (trackstart > 0) endtrack();
  eotwritten = 0;
  // No status matches -1, so the first event of a track always carries its status byte; running
  // status does not cross from one track to the next.
  laststatus = -1;
  pendingdelta = 0;
  trackticks = 0;
  trackstart = midilength();
  seek(trackstart);
  writebytes(4, reinterpret_cast<const uint8_t*>("MTrk"));
  // Holds the place of the chunk length, which endtrack fills in at trackstart + 4.
  write32(0);
  trackcount++;
}

void MidiWriter::endtrack() {
  // Needed because close may have moved the write position into the header just before.
  seek(midilength());
  if (!eotwritten) metaendoftrack();
  if (trackstart > 0) {
    // The length leaves out the chunk's own name and length field, 8 bytes. A track that starts at
    // 14 in a stream of 40 bytes gets 18.
    const int32_t length = midilength() - trackstart - 8;
    seek(trackstart + 4);
    write32(static_cast<uint32_t>(length));
    trackstart = 0;
  }
}

// Times add up until the next event takes them, so several calls in a row make one delta.
// largepause sees only the ticks of a single call, and they are added all the same.
void MidiWriter::deltatime(uint32_t ticks) {
  if (ticks >= maxdelta) largepause(ticks);
  pendingdelta += ticks;
  trackticks += ticks;
}

// Takes back only the time that no event has used yet; trackticks returns to the time of the last
// event written.
void MidiWriter::droptime() {
  trackticks -= pendingdelta;
  pendingdelta = 0;
}

// ---- channel and system messages ----

// A channel message goes out in one write: the pending delta time, the status unless running
// status leaves it out, and the data.
void MidiWriter::channel2(uint8_t status, int16_t channel, int16_t a, int16_t b) {
  KR_ASSERT(channel >= 0 && channel <= 15);
  KR_ASSERT(trackstart > 0);  // as for every delta time
  // At most 7 bytes are used: 4 of delta time, 1 status, 2 data. The array has eight because
  // writeshort may copy all eight. A second note on for note 60, velocity 64, on channel 0 with no
  // time between goes out as 00 3C 40.
  uint8_t m[8] = {};
  uint32_t n = putvarlen(m, pendingdelta);
  pendingdelta = 0;
  n += putstatus(m + n, static_cast<uint8_t>(status | channel), lo(a));
  m[n++] = lo(a);
  m[n++] = lo(b);
  writeshort(n, m);
}

void MidiWriter::channel1(uint8_t status, int16_t channel, int16_t a) {
  KR_ASSERT(channel >= 0 && channel <= 15);
  KR_ASSERT(trackstart > 0);
  uint8_t m[8] = {};
  uint32_t n = putvarlen(m, pendingdelta);
  pendingdelta = 0;
  n += putstatus(m + n, static_cast<uint8_t>(status | channel), lo(a));
  m[n++] = lo(a);
  writeshort(n, m);
}

void MidiWriter::noteon(int16_t channel, int16_t note, int16_t velocity) {
  channel2(0x90, channel, note, velocity);
}

// A nonzero release velocity must go out as 0x80, since in a note on it would start a note. The
// test accepts a note on of any channel; if the channel differs, putstatus writes the new status.
void MidiWriter::noteoff(int16_t channel, int16_t note, int16_t velocity) {
  // After a note on, a note on with velocity 0 shares its status byte.
  if (velocity == 0 && laststatus >= 0x90 && laststatus <= 0x9F) channel2(0x90, channel, note, 0);
  else channel2(0x80, channel, note, velocity);
}

void MidiWriter::polypressure(int16_t channel, int16_t note, int16_t pressure) {
  channel2(0xA0, channel, note, pressure);
}

void MidiWriter::controller(int16_t channel, int16_t number, int16_t value) {
  channel2(0xB0, channel, number, value);
}

// Controllers 101 and 100 select registered parameter 0, and only then does data entry (6) set its
// value, so the order matters. Pending time goes to the first of the three.
void MidiWriter::pitchbendrange(int16_t channel, int16_t semitones) {
  controller(channel, 101, 0);
  controller(channel, 100, 0);
  controller(channel, 6, semitones);
}

void MidiWriter::programchange(int16_t channel, int16_t program) {
  channel1(0xC0, channel, program);
}

void MidiWriter::channelpressure(int16_t channel, int16_t pressure) {
  channel1(0xD0, channel, pressure);
}

// value is the unsigned 14-bit form with its centre at 8192, sent low seven bits first: 8192
// becomes 00 40.
void MidiWriter::pitchbendchange(int16_t channel, int16_t value) {
  channel2(0xE0, channel, value & 0x7F, value >> 7 & 0x7F);
}

// Writes the delta time and status only; a message with data has its caller add the bytes right
// after.
void MidiWriter::system(uint8_t status) {
  flushdelta();
  writestatus(status);
}

void MidiWriter::songposition(int16_t position) {
  system(0xF2);
  const uint8_t d[2] = {static_cast<uint8_t>(position & 0x7F),
                        static_cast<uint8_t>(position >> 7 & 0x7F)};
  writebytes(2, d);
}

void MidiWriter::songselect(int16_t song) {
  system(0xF3);
  writebyte(lo(song));
}

// ---- system exclusive ----

void MidiWriter::sysex(uint16_t length, const uint8_t* data) {
  flushdelta();
  uint32_t body = 0;
  const uint8_t* b = data;
  if (data) {
    body = sysexsize(length, data);
    if (data[0] == 0xF0) b++;
  }
  // The test for an empty body comes first, as b[body - 1] has no byte to read then.
  const bool addf7 = body == 0 || b[body - 1] != 0xF7;
  writestatus(0xF0);
  writevarlen(body + addf7);
  writebytes(body, b);
  if (addf7) writebyte(0xF7);
}

// Does for bytes in a file what sysex does for memory. The ending must be looked up first, since
// the length precedes the body. If position cannot be reached, an exclusive of F7 alone is
// written; with a null f nothing is, and the time stays pending.
void MidiWriter::sysexat(FILE* f, int32_t position, int32_t length) {
  if (!f) return;
  const long saved = std::ftell(f);
  int32_t start = position, body = 0;
  bool addf7 = true;
  if (position >= 0 && std::fseek(f, position, SEEK_SET) == 0) {
    if (std::fgetc(f) == 0xF0) start++;
    body = sysexsizeinfile(f, position, length);
    if (body > 0 && std::fseek(f, start + body - 1, SEEK_SET) == 0)
      addf7 = std::fgetc(f) != 0xF7;
  }
  flushdelta();
  writestatus(0xF0);
  writevarlen(static_cast<uint32_t>(body + addf7));
  copyexactly(f, start, body);
  if (addf7) writebyte(0xF7);
  if (saved >= 0) std::fseek(f, saved, SEEK_SET);
}

// Unlike sysex, this neither strips an F0 nor adds an F7, so an exclusive split over several
// events keeps its pieces as they were.
void MidiWriter::sysexpacket(uint8_t status, uint16_t length, const uint8_t* data) {
  KR_ASSERT(status == 0xF0 || status == 0xF7);
  flushdelta();
  writestatus(status);
  writevarlen(data ? length : 0);
  if (data) writebytes(length, data);
}

void MidiWriter::sysexpacketat(uint8_t status, FILE* f, int32_t position, int32_t length) {
  KR_ASSERT(status == 0xF0 || status == 0xF7);
  // Clipped before the length is written, so the packet claims no more than the file has; a null f
  // gives an empty packet.
  const int32_t n = heldinfile(f, position, length);
  flushdelta();
  writestatus(status);
  writevarlen(static_cast<uint32_t>(n));
  copyexactly(f, position, n);
}

void MidiWriter::fixed(const uint8_t* message, uint16_t length) { sysex(length, message); }
// A reset of the table, as a system-exclusive event: its bytes after the F0.
void MidiWriter::reset(uint16_t row) {
  fixed(resetmessages[row].bytes + 1, static_cast<uint16_t>(resetmessages[row].length - 1));
}
void MidiWriter::gmsystemon() { reset(RESET_GM); }
void MidiWriter::gsreset() { reset(RESET_GS); }
void MidiWriter::gsreset7f() { reset(RESET_GS7F); }
void MidiWriter::xgsystemon() { reset(RESET_XG); }

// ---- raw messages ----

void MidiWriter::rawmessage(uint8_t status, uint16_t length, const uint8_t* data) {
  if (status == 0xF0) return sysex(length, data);
  // The end of track comes from endtrack, with the time still pending.
  if (status == 0xFF && length == 2 && data[0] == 0x2F && data[1] == 0x00) return;
  flushdelta();
  writestatus(status, length && data ? data[0] : 0);
  writebytes(length, data);
}

void MidiWriter::rawmessageat(uint8_t status, FILE* f, int32_t position, int32_t length) {
  if (status == 0xF0) return sysexat(f, position, length);
  if (!f) return;
  const int32_t n = heldinfile(f, position, length);
  int16_t first = 0;
  // The first data byte is read ahead because putstatus needs it to decide on running status,
  // before any data is copied.
  if (n > 0) {
    const long saved = std::ftell(f);
    if (std::fseek(f, position, SEEK_SET) == 0) first = static_cast<int16_t>(std::fgetc(f) & 0xFF);
    if (saved >= 0) std::fseek(f, saved, SEEK_SET);
  }
  flushdelta();
  writestatus(status, first);
  copyexactly(f, position, n);
}

// ---- meta events ----

void MidiWriter::meta(int16_t type, uint16_t length, const uint8_t* data) {
  flushdelta();
  writestatus(0xFF);
  writebyte(lo(type));
  writevarlen(length);
  writebytes(length, data);
}

void MidiWriter::metaat(int16_t type, FILE* f, int32_t position, int32_t length) {
  if (!f) return;
  const int32_t n = heldinfile(f, position, length);
  flushdelta();
  writestatus(0xFF);
  writebyte(lo(type));
  writevarlen(static_cast<uint32_t>(n));
  copyexactly(f, position, n);
}

// A length of 0 with text present means the text ends in a zero byte, and it is measured here, up
// to 65535 bytes.
void MidiWriter::metatext(int16_t type, uint16_t length, const uint8_t* text) {
  if (length == 0 && text) {
    const size_t n = std::strlen(reinterpret_cast<const char*>(text));
    length = n > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n);
  }
  meta(type, length, text);
}

// The flag keeps endtrack from adding a second end when the caller has already written one;
// begintrack clears it.
void MidiWriter::metaendoftrack() {
  if (eotwritten) return;
  eotwritten = 1;
  meta(0x2F, 0, nullptr);
}

void MidiWriter::metachannelprefix(int16_t channel) {
  const uint8_t d = lo(channel);
  meta(0x20, 1, &d);
}

void MidiWriter::metaportprefix(int16_t port) {
  const uint8_t d = lo(port);
  meta(0x21, 1, &d);
}

void MidiWriter::metasequencenumber(uint16_t number) {
  const uint8_t d[2] = {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
  meta(0x00, 2, d);
}

void MidiWriter::metasmpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                                 int16_t frames, int16_t hundredths) {
  // rate is the two-bit code of the frame rate, not frames per second, and shares a byte with the
  // hours: rate 3 and hour 1 give 0x61.
  const uint8_t d[5] = {lo((rate << 5) + (hours & 0x1F)), lo(minutes), lo(seconds), lo(frames),
                        lo(hundredths)};
  meta(0x54, 5, d);
}

void MidiWriter::metatimesignature(int16_t numerator, int16_t denominator, int16_t clocks,
                                   int16_t notated32nds) {
  // Any power of two the reader can deliver (up to 2^14), so that a copy never stops here.
  KR_ASSERT(denominator > 0 && (denominator & (denominator - 1)) == 0);
  // The file stores the denominator as a power of two, so 8 becomes 3. A 6/8 bar with 36 clocks
  // and 8 notated 32nds is written as 06 03 24 08.
  uint8_t log2 = 0;
  while ((1 << log2) < denominator) log2++;
  const uint8_t d[4] = {lo(numerator), log2, lo(clocks), lo(notated32nds)};
  meta(0x58, 4, d);
}

// Three bytes hold the tempo, high byte first: 500000 becomes 07 A1 20. Bits above the 24th are
// dropped.
void MidiWriter::metatempo(int32_t usperquarter) {
  const uint32_t t = static_cast<uint32_t>(usperquarter);
  const uint8_t d[3] = {static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8),
                        static_cast<uint8_t>(t)};
  meta(0x51, 3, d);
}

void MidiWriter::metakeysignature(int16_t sharpsflats, int16_t minor) {
  // Flats are negative and keep their two's complement byte: three flats, -3, become 0xFD.
  const uint8_t d[2] = {lo(sharpsflats), lo(minor)};
  meta(0x59, 2, d);
}
