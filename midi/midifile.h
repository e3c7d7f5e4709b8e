// The reading side of smfkit: a ByteStream that knows the Standard MIDI File format and turns
// every event into a call of one virtual operation. Derive, override the events you care
// about, call readfile; every event operation of this class does nothing (or forwards to a
// more general one), so unhandled events are skipped.
#pragma once

#include <cstdint>
#include <cstdio>

#include "midi/bytestream.h"

// Bits of MidiFile::options; each moves one group of events to a more general operation.
enum : uint16_t {
  MF_ALLCONTROLLERS = 0x0001,   // every control change to controller
  MF_TRACKSKIP = 0x0002,        // readtrack reads the chunk header only
  MF_ALLMETA = 0x0004,          // every meta event but end of track to meta/metaat
  MF_NORESETS = 0x0008,         // no reset recognition in system-exclusive data
  MF_RAWNOTES = 0x0010,         // note on/off to rawmessage
  MF_RAWPOLYPRESSURE = 0x0020,  // polyphonic key pressure to rawmessage
  MF_RAWCONTROLLERS = 0x0040,   // control changes to rawmessage
  MF_RAWPROGRAM = 0x0080,       // program changes to rawmessage
  MF_RAWCHANPRESSURE = 0x0100,  // channel pressure to rawmessage
  MF_RAWPITCHBEND = 0x0200,     // pitch bend to rawmessage
  MF_RAWSYSTEM = 0x0400,        // system common, real-time and meta events to rawmessage(at)
  MF_SYSEXPACKETS = 0x0800,     // split exclusives' packets and escapes to sysexpacket(at)
};

// A delta time of this many ticks or more is taken for a mistake in the file, not a pause:
// the reader and the player report it, the writer splits a longer one.
constexpr uint32_t maxdelta = 0x1000000;

// A track whose events a pause taken for a mistake ended early (see largepause): what the
// reader left unread, for a program that must not pass for having read it all.
struct PauseCut {
  uint16_t track = 0;   // from 1
  uint32_t at = 0;      // the tick, from the track's start, where the pause begins
  uint32_t ticks = 0;   // the pause's length
  uint32_t unread = 0;  // the events of the track after it that were not delivered
};

// Identification text of the library.
const char* smfkitbanner();

// True when data (length bytes, after the F0 and the length) equals the template; the
// template's leading F0 is skipped and a device number 0x10-0x1F in its second byte matches
// any other.
bool matchsysex(const uint8_t* templ, const uint8_t* data, uint32_t length);

// The event operations' defaults ignore their arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

class MidiFile : public ByteStream {
 public:
  MidiFile(const char* name, FILE* f, uint8_t mode = BS_READ);
  // Reads a block of memory of any length; freed when ownblock is 1.
  MidiFile(uint8_t* block, uint32_t length, uint8_t ownblock);
  ~MidiFile() override;

  // The slots below keep their order: subclasses in this library append to them.
  virtual int16_t readfile();
  virtual int16_t readheader();
  virtual int16_t readtrack(uint16_t tracknumber);
  virtual int32_t readevent(int32_t end);

  virtual void fileheader(int16_t format, uint16_t ntracks, int16_t division) {}
  virtual void trackbegin(uint16_t tracknumber, int32_t length, int16_t channel) {}
  virtual void trackfinish(uint16_t tracknumber) {}
  virtual void deltatime(uint32_t ticks) {}
  virtual void rawmessage(uint8_t status, uint16_t length, const uint8_t* data) {}
  virtual void rawmessageat(uint8_t status, FILE* f, int32_t position, int32_t length) {}
  virtual void meta(int16_t type, uint16_t length, const uint8_t* data) {}
  virtual void metaat(int16_t type, FILE* f, int32_t position, int32_t length) {}
  virtual void metatext(int16_t type, uint16_t length, const char* kind, const uint8_t* text) {}
  virtual void metaendoftrack() {}
  virtual void metachannelprefix(int16_t channel) {}
  virtual void metaportprefix(int16_t port) {}
  virtual void metasequencenumber(uint16_t number) {}
  virtual void metasmpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                               int16_t frames, int16_t hundredths) {}
  virtual void metatimesignature(int16_t numerator, int16_t denominator, int16_t clocks,
                                 int16_t notated32nds) {}
  virtual void metatempo(int32_t usperquarter) {}
  virtual void metakeysignature(int16_t sharpsflats, int16_t minor) {}
  virtual void programchange(int16_t channel, int16_t program) {}
  virtual void controller(int16_t channel, int16_t number, int16_t value) {}
  virtual void bankselectmsb(int16_t channel, int16_t value) { controller(channel, 0, value); }
  virtual void modulation(int16_t channel, int16_t value) { controller(channel, 1, value); }
  virtual void breath(int16_t channel, int16_t value) { controller(channel, 2, value); }
  virtual void footcontroller(int16_t channel, int16_t value) { controller(channel, 4, value); }
  virtual void portamentotime(int16_t channel, int16_t value) { controller(channel, 5, value); }
  virtual void dataentry(int16_t channel, int16_t value) { controller(channel, 6, value); }
  virtual void volume(int16_t channel, int16_t value) { controller(channel, 7, value); }
  virtual void pan(int16_t channel, int16_t value) { controller(channel, 10, value); }
  virtual void expression(int16_t channel, int16_t value) { controller(channel, 11, value); }
  virtual void bankselectlsb(int16_t channel, int16_t value) { controller(channel, 32, value); }
  virtual void sustain(int16_t channel, int16_t value) { controller(channel, 64, value); }
  virtual void reverb(int16_t channel, int16_t value) { controller(channel, 91, value); }
  virtual void chorus(int16_t channel, int16_t value) { controller(channel, 93, value); }
  virtual void dataincrement(int16_t channel, int16_t value) { controller(channel, 96, value); }
  virtual void datadecrement(int16_t channel, int16_t value) { controller(channel, 97, value); }
  virtual void rpnlsb(int16_t channel, int16_t value) { controller(channel, 100, value); }
  virtual void rpnmsb(int16_t channel, int16_t value) { controller(channel, 101, value); }
  // Delivered as the registered-parameter sequence it was read from.
  virtual void pitchbendrange(int16_t channel, int16_t semitones);
  virtual void noteon(int16_t channel, int16_t note, int16_t velocity) {}
  virtual void noteoff(int16_t channel, int16_t note, int16_t velocity) {}
  virtual void pitchbendchange(int16_t channel, int16_t value) {}
  virtual void polypressure(int16_t channel, int16_t note, int16_t pressure) {}
  virtual void channelpressure(int16_t channel, int16_t pressure) {}
  virtual void songposition(int16_t position) {}
  virtual void songselect(int16_t song) {}
  virtual void tunerequest() {}
  virtual void timingclock() {}
  virtual void songstart() {}
  virtual void songcontinue() {}
  virtual void songstop() {}
  virtual void activesensing() {}
  virtual void sysex(uint16_t length, const uint8_t* data) {}
  virtual void sysexat(FILE* f, int32_t position, int32_t length) {}
  virtual void xgsystemon() {}
  virtual void gmsystemon() {}
  virtual void gsreset() {}
  virtual void gsreset7f() {}
  virtual void endoffile() {}
  virtual void largepause(uint32_t ticks);
  virtual void progress(int16_t percent) {}
  // n bytes at curpos without moving it; every read of the parser comes through here. In each
  // track the parser first asks for the rest of the stream's loaded window; when the answer is
  // that window itself, it then reads the bytes inside the stream's window without asking
  // again, and asks only for bytes outside it. An override that hands out bytes of its own is
  // asked for every read.
  virtual const uint8_t* peek(uint16_t n) { return access(curpos, n); }
  // After largepause ended a track's events while some were left: before trackfinish.
  virtual void trackcut(const PauseCut& cut) {}
  // An F7 event that continues no split exclusive: bytes to be sent as they are (a song
  // select, say), length of them after the length prefix.
  virtual void escape(uint16_t length, const uint8_t* data) {}
  // With MF_SYSEXPACKETS: a packet of a split exclusive, or an escape, as the F0 or F7 event
  // (status) it is in the file, with the data after its length prefix, nothing joined; data
  // too long for the buffer by file position.
  virtual void sysexpacket(uint8_t status, uint16_t length, const uint8_t* data) {}
  virtual void sysexpacketat(uint8_t status, FILE* f, int32_t position, int32_t length) {}

  void setchannel(int16_t channel);
  // While sysex delivers an exclusive: true when it was joined from a split one's packets.
  bool joined() const { return joinlen > 0; }

  // Reading primitives on curpos.
  void seek(int32_t pos) {
    if (pos >= 0) curpos = pos;
  }
  int16_t skip(int32_t n);
  const uint8_t* take(uint16_t n) {
    if (const uint8_t* p = look(n)) {
      curpos += n;
      return p;
    }
    return takefailed(n);
  }
  int16_t readbyte() {
    const uint8_t* p = take(1);
    return p ? *p : -1;
  }
  uint16_t read16();
  uint32_t read24();
  uint32_t read32();
  uint32_t readvarlen() {
    // Most delta times are one or two bytes. The window's own test comes first: its pointer
    // needs no test for null.
    const uint32_t off = static_cast<uint32_t>(curpos) - static_cast<uint32_t>(bufpos);
    const uint8_t* p;
    if (peekown == 1 && uint64_t{off} + 2 <= bufcount) [[likely]]
      p = buffer + off;
    else
      p = lookslow(2);
    if (p) [[likely]] {
      if (p[0] < 0x80) [[likely]] {
        curpos++;
        varlenbytes = 1;
        return p[0];
      }
      if (p[1] < 0x80) {
        curpos += 2;
        varlenbytes = 2;
        return uint32_t{p[0] & 0x7Fu} << 7 | p[1];
      }
    }
    return readvarlonger();
  }

  // The events from curpos, at a delta time, up to end, found as the track loop would read
  // them but none delivered and nothing reported; counting stops at the first that cannot be
  // read whole. curpos and the running status stay as they were.
  uint32_t countevents(int32_t end);

  int32_t findheader();
  int16_t scantrackchannel(int32_t length);
  uint32_t sysexlength(int32_t maxlength);

  // The clock: ticks to milliseconds at the tempo in force, exact to the remainder.
  void addticks(uint32_t t, int32_t& ms, int32_t& rest);
  int32_t tickattime(uint32_t ms, uint32_t rest);
  uint32_t tickstoms(uint32_t ticks, uint32_t msperbeat);
  uint32_t mstoticks(uint32_t ms, uint32_t msperbeat);

  uint16_t options = 0;
  int16_t format = 0;
  uint16_t ntracks = 0;  // the header's count is unsigned: up to 65535
  int16_t unitsperbeat_ = 0;
  uint16_t curtrack = 0;  // from 1
  int16_t trackchannel = -1;  // -1 no channel message, -2 several channels
  int32_t curticks = 0;
  int32_t curms = 0;
  int32_t msrest = 0;       // in 1/timedivisor ms
  int32_t timedivisor = 0;  // unitsperbeat_ * 1000
  int32_t curtempo = 0;     // microseconds per quarter note
  int16_t lastpercent = 0;
  int16_t runningstatus = -1;
  int32_t chunklength = 0;
  uint8_t stopflag = 0;   // ends the current track's events at the next event
  uint8_t errorflag = 0;  // makes the read fail at once
  int32_t eventstart = 0;
  int32_t curpos = 0;
  uint8_t varlenbytes = 0;

 protected:
  // peek (n); answered from the stream's window itself once peek was seen, in this track, to
  // hand out that window.
  const uint8_t* look(uint16_t n) {
    if (const uint8_t* p = window(n)) [[likely]]
      return p;
    return lookslow(n);
  }
  // The same where the window holds the bytes, else null (and nothing asked).
  const uint8_t* window(uint16_t n) const {
    // One unsigned test covers both ends of the window: a position before it wraps around.
    const uint32_t off = static_cast<uint32_t>(curpos) - static_cast<uint32_t>(bufpos);
    return peekown == 1 && uint64_t{off} + n <= bufcount ? buffer + off : nullptr;
  }
  // Moves past the event at curpos (after its delta time) under the running status, which it
  // updates, without delivering it; false where no whole event lies before end.
  bool skipevent(int32_t end);
  // Forgets what peek answered, so that the next read asks it again.
  void dropwindow() { peekown = 0; }
  // addticks (t, curms, msrest), with the usual step (a tempo already seen, a realistic pause)
  // worked out here.
  void advanceclock(uint32_t t) {
    if (t == 0) return;
    if (curtempo == tempokey && timedivisor == divkey && t < tickbig) [[likely]] {
      const uint32_t td = static_cast<uint32_t>(timedivisor);
      const uint64_t total = uint64_t{static_cast<uint32_t>(msrest)} + uint64_t{tickr} * t;
      uint32_t ms = static_cast<uint32_t>(curms) + tickq * t;
      if (total < td) {
        msrest = static_cast<int32_t>(total);
      } else {
        ms += static_cast<uint32_t>(total / td);
        msrest = static_cast<int32_t>(total % td);
      }
      curms = static_cast<int32_t>(ms);
      return;
    }
    addticks(t, curms, msrest);
  }

 private:
  const uint8_t* lookslow(uint16_t n);
  const uint8_t* takefailed(uint16_t n);
  uint32_t readvarlonger();
  void report(const char* fmt, int byte);
  int16_t readsysex(uint8_t status, int32_t end);
  uint32_t packetlength(int32_t maxlength, bool& found);
  void wholesysex(uint16_t n, const uint8_t* d);
  void joinpacket(const uint8_t* d, uint32_t l);
  void endjoin();
  int16_t readmeta();
  bool fits(int32_t q, uint32_t l) const;
  int32_t readany(int32_t end);
  int32_t nextevent(int32_t end);
  int16_t trackevents(int32_t end);
  void twobytes(uint8_t status, const uint8_t* d);
  void channelmessage(uint8_t status, const uint8_t* d);
  void controlchange(uint8_t status, uint8_t number, uint8_t value);
  int16_t percent() {
    const uint32_t off = static_cast<uint32_t>(curpos) - static_cast<uint32_t>(pctlo);
    if (off < pctspan) [[likely]]
      return pctval;
    return newpercent();
  }
  int16_t newpercent();

  // What peek was seen to answer in this track: 1 the stream's own window, 2 bytes of its own,
  // 0 not asked yet.
  uint8_t peekown = 0;
  // The pause the reader took for a mistake in this track; ticks 0 while there was none.
  // pauseclock is the step the clock took for one (the clock does not know where it began).
  PauseCut pausecut;
  uint32_t pauseclock = 0;
  // Caches for the per-event arithmetic; results equal the plain formulas.
  int32_t tempokey = -1, divkey = 0;
  uint32_t tickq = 0, tickr = 0;
  // The shortest unrealistic step at that tempo, the bound of advanceclock's own work: 0 until
  // a tempo is known, and for a tempo with no remainder per tick.
  uint32_t tickbig = 0;
  int32_t pctlo = 0;
  uint32_t pctspan = 0;  // positions from pctlo on that give pctval
  int16_t pctval = 0;
  // A split exclusive being joined: its packets so far, up to joinmax bytes; joinlost once
  // they do not fit.
  static constexpr uint32_t joinmax = 0xFFFF;
  uint8_t* joinbuf = nullptr;
  uint32_t joinlen = 0, joincap = 0;
  uint8_t joining = 0, joinlost = 0;
};

#pragma GCC diagnostic pop
