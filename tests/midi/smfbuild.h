// Helpers for the smfkit tests: Standard MIDI Files assembled from commented bytes, and a
// MidiFile that records every call it receives as one line of text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "midi/smfkit.h"

using Bytes = std::vector<uint8_t>;

// Builds MIDI files in memory, piece by piece, and turns the calls a reader makes into text that a
// test can compare. Bytes from varlen, header and chunk are joined by smf or cat, then reach a
// RecorderOf either through block, as memory, or by name, from disk. While Base reads, the
// overrides format their arguments and hand the line to add, which appends it to calls in order of
// arrival. The flags are looked at during each call, so set them before reading starts. OwnPeek
// changes only how a reader gets its bytes, so its results can be compared with the plain
// reader's.
inline void put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// A delta time or length as the file writes it: seven bits a byte, the first ones flagged.
inline Bytes varlen(uint32_t v) {
  // The lowest seven bits go in first and stay last, without the flag that says more follow.
  // Higher groups are put in front: 200 is 0x48 with 1 left over, giving 81 48. Zero still gives
  // one byte, and 2^24 gives 88 80 80 00.
  Bytes b = {static_cast<uint8_t>(v & 0x7F)};
  while (v >>= 7) b.insert(b.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return b;
}

inline Bytes header(int16_t format, int16_t ntracks, int16_t division) {
  Bytes b = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  // Each value is written high byte first. The casts keep the bit pattern of a negative division,
  // so 0xE728 comes out as E7 28.
  for (int16_t v : {format, ntracks, division}) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  return b;
}

inline Bytes chunk(const char* tag, const Bytes& data) {
  // Exactly four characters are read from tag, so it must have at least that many.
  Bytes b(tag, tag + 4);
  // The length counts the data alone, not the eight bytes of tag and length. It always matches the
  // data, so a test that wants a track cut short has to write those bytes by hand.
  put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A file with a header (division 96) and one track chunk per element.
inline Bytes smf(const std::vector<Bytes>& tracks, int16_t format = 1, int16_t division = 96) {
  Bytes b = header(format, static_cast<int16_t>(tracks.size()), division);
  // Track data goes in as given: no end-of-track event is added, so a test that needs one must
  // include FF 2F 00 itself.
  for (const Bytes& t : tracks) {
    Bytes c = chunk("MTrk", t);
    b.insert(b.end(), c.begin(), c.end());
  }
  return b;
}

// A file's whole contents.
inline Bytes contents(const std::string& path) {
  // A file that can't be opened reads as an empty vector, the same as an empty file.
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A file on disk, removed again by the destructor.
class TempFile {
 public:
  explicit TempFile(const Bytes& b) {
    // mkstemp writes the chosen name over the X's, so this must be a writable array, and path can
    // be set only after that call.
    char name[] = "/tmp/smfkit-test-XXXXXX";
    int fd = mkstemp(name);
    path = name;
    // The stream takes over the descriptor, so fclose closes both. It also flushes, which puts the
    // bytes in the file before a test opens it by path.
    FILE* f = fdopen(fd, "wb");
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string path;
};

// Copies the bytes into a block that the stream owns.
inline uint8_t* block(const Bytes& b) {
  // At least one byte is asked for, because malloc(0) may return null even when nothing went
  // wrong.
  uint8_t* p = static_cast<uint8_t*>(std::malloc(b.size() ? b.size() : 1));
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  return p;
}

// Records every call as one line; Base is MidiFile or one of its subclasses.
template <class Base>
class RecorderOf : public Base {
 public:
  // Base gets a copy, so the vector passed in may be a temporary that is gone before reading
  // starts.
  explicit RecorderOf(const Bytes& b) : Base(block(b), static_cast<uint32_t>(b.size()), 1) {}
  RecorderOf(const char* name, uint8_t mode) : Base(name, nullptr, mode) {}

  std::vector<std::string> calls;
  bool withdeltas = false;  // record deltatime calls too
  bool withprogress = false;
  bool withtimes = false;  // each line starts with "track@tick ms: "

  void add(const std::string& s) {
    if (!withtimes) return calls.push_back(s);
    // Track, tick and time are the reader's own at the moment of the call. At 96 ticks and 500 ms
    // a quarter, an event at tick 16 of track 1 starts with "1@16 83: ".
    calls.push_back(std::to_string(this->curtrack) + "@" + std::to_string(this->curticks) + " " +
                    std::to_string(this->curms) + ": " + s);
  }
  // Every byte brings its own leading space, so the result can follow a length directly: F3 01
  // becomes " F3 01", and no bytes give an empty string.
  static std::string hex(const uint8_t* d, uint32_t n) {
    std::string s;
    // Room for the space, two digits and the terminating zero.
    char t[4];
    for (uint32_t i = 0; i < n; i++) {
      std::snprintf(t, sizeof t, " %02X", d[i]);
      s += t;
    }
    return s;
  }
  template <typename... A>
  void rec(const char* kind, A... a) {
    // The fold appends the arguments from left to right, each after a space; with none, the line
    // is just kind. A uint8_t is promoted to int, so status 0xF0 is recorded as 240, not as a
    // character.
    std::string s = kind;
    ((s += " " + std::to_string(a)), ...);
    add(s);
  }

  void error(const char* t) override { add(std::string("error: ") + t); }
  void warning(const char* t) override { add(std::string("warning: ") + t); }
  // The count is unsigned and the division signed: 32768 tracks stay 32768, while a time code
  // division of 0xE728 is recorded as -6360.
  void fileheader(int16_t f, uint16_t n, int16_t d) override { rec("fileheader", f, n, d); }
  void trackbegin(uint16_t t, int32_t l, int16_t c) override { rec("trackbegin", t, l, c); }
  void trackfinish(uint16_t t) override { rec("trackfinish", t); }
  void deltatime(uint32_t t) override {
    if (withdeltas) rec("deltatime", t);
  }
  void rawmessage(uint8_t st, uint16_t l, const uint8_t* d) override {
    add("rawmessage " + std::to_string(st) + " " + std::to_string(l) + hex(d, l));
  }
  // The FILE pointer is left out of the line, since its value would differ from run to run.
  void rawmessageat(uint8_t st, FILE*, int32_t p, int32_t l) override {
    rec("rawmessageat", st, p, l);
  }
  void meta(int16_t t, uint16_t l, const uint8_t* d) override {
    add("meta " + std::to_string(t) + " " + std::to_string(l) + hex(d, l));
  }
  void metaat(int16_t t, FILE*, int32_t p, int32_t l) override { rec("metaat", t, p, l); }
  // The text is taken by its length, so it needs no terminator and may contain zero bytes. A null
  // k is written as the word null.
  void metatext(int16_t t, uint16_t l, const char* k, const uint8_t* d) override {
    add("metatext " + std::to_string(t) + " " + (k ? k : "null") + " \"" +
        std::string(reinterpret_cast<const char*>(d), l) + "\"");
  }
  void metaendoftrack() override { rec("metaendoftrack"); }
  void metachannelprefix(int16_t c) override { rec("metachannelprefix", c); }
  void metaportprefix(int16_t p) override { rec("metaportprefix", p); }
  void metasequencenumber(uint16_t n) override { rec("metasequencenumber", n); }
  void metasmpteoffset(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e,
                       int16_t f) override {
    rec("metasmpteoffset", a, b, c, d, e, f);
  }
  void metatimesignature(int16_t a, int16_t b, int16_t c, int16_t d) override {
    rec("metatimesignature", a, b, c, d);
  }
  void metatempo(int32_t t) override { rec("metatempo", t); }
  void metakeysignature(int16_t s, int16_t m) override { rec("metakeysignature", s, m); }
  void programchange(int16_t c, int16_t p) override { rec("programchange", c, p); }
  void controller(int16_t c, int16_t n, int16_t v) override { rec("controller", c, n, v); }
  void bankselectmsb(int16_t c, int16_t v) override { rec("bankselectmsb", c, v); }
  void modulation(int16_t c, int16_t v) override { rec("modulation", c, v); }
  void breath(int16_t c, int16_t v) override { rec("breath", c, v); }
  void footcontroller(int16_t c, int16_t v) override { rec("footcontroller", c, v); }
  void portamentotime(int16_t c, int16_t v) override { rec("portamentotime", c, v); }
  void dataentry(int16_t c, int16_t v) override { rec("dataentry", c, v); }
  void volume(int16_t c, int16_t v) override { rec("volume", c, v); }
  void pan(int16_t c, int16_t v) override { rec("pan", c, v); }
  void expression(int16_t c, int16_t v) override { rec("expression", c, v); }
  void bankselectlsb(int16_t c, int16_t v) override { rec("bankselectlsb", c, v); }
  void sustain(int16_t c, int16_t v) override { rec("sustain", c, v); }
  void reverb(int16_t c, int16_t v) override { rec("reverb", c, v); }
  void chorus(int16_t c, int16_t v) override { rec("chorus", c, v); }
  void dataincrement(int16_t c, int16_t v) override { rec("dataincrement", c, v); }
  void datadecrement(int16_t c, int16_t v) override { rec("datadecrement", c, v); }
  void rpnlsb(int16_t c, int16_t v) override { rec("rpnlsb", c, v); }
  void rpnmsb(int16_t c, int16_t v) override { rec("rpnmsb", c, v); }
  void pitchbendrange(int16_t c, int16_t s) override { rec("pitchbendrange", c, s); }
  void noteon(int16_t c, int16_t n, int16_t v) override { rec("noteon", c, n, v); }
  void noteoff(int16_t c, int16_t n, int16_t v) override { rec("noteoff", c, n, v); }
  void pitchbendchange(int16_t c, int16_t v) override { rec("pitchbendchange", c, v); }
  void polypressure(int16_t c, int16_t n, int16_t p) override { rec("polypressure", c, n, p); }
  void channelpressure(int16_t c, int16_t p) override { rec("channelpressure", c, p); }
  void songposition(int16_t p) override { rec("songposition", p); }
  void songselect(int16_t s) override { rec("songselect", s); }
  void tunerequest() override { rec("tunerequest"); }
  void timingclock() override { rec("timingclock"); }
  void songstart() override { rec("songstart"); }
  void songcontinue() override { rec("songcontinue"); }
  void songstop() override { rec("songstop"); }
  void activesensing() override { rec("activesensing"); }
  void sysex(uint16_t l, const uint8_t* d) override {
    // Beyond 16 bytes only the length is recorded, which keeps long messages to a short line;
    // escape and sysexpacket do the same.
    add("sysex " + std::to_string(l) + (l <= 16 ? hex(d, l) : ""));
  }
  void sysexat(FILE* f, int32_t p, int32_t l) override {
    rec("sysexat", p, l);
    // A null file adds a second line, so a comparison of the whole list shows it.
    if (!f) add("sysexat without a file");
  }
  void escape(uint16_t l, const uint8_t* d) override {
    add("escape " + std::to_string(l) + (l <= 16 ? hex(d, l) : ""));
  }
  void sysexpacket(uint8_t st, uint16_t l, const uint8_t* d) override {
    add(std::string(st == 0xF0 ? "packet F0 " : "packet F7 ") + std::to_string(l) +
        (l <= 16 ? hex(d, l) : ""));
  }
  void xgsystemon() override { rec("xgsystemon"); }
  void gmsystemon() override { rec("gmsystemon"); }
  void gsreset() override { rec("gsreset"); }
  void gsreset7f() override { rec("gsreset7f"); }
  void endoffile() override { rec("endoffile"); }
  void largepause(uint32_t t) override {
    // Recorded before Base acts, so that any calls its handler makes come later in the list. This
    // is the one override that also runs Base's version.
    rec("largepause", t);
    Base::largepause(t);
  }
  void progress(int16_t p) override {
    if (withprogress) rec("progress", p);
  }
};

using Recorder = RecorderOf<MidiFile>;

// A reader whose peek hands out a copy of its own, so that every read goes through peek, one by
// one: what the reader gives without the shortcut through the stream's window.
template <class Base>
class OwnPeek : public Base {
 public:
  using Base::Base;
  const uint8_t* peek(uint16_t n) override {
    // Base still decides whether n bytes can be had, and its null is passed on unchanged.
    const uint8_t* p = Base::peek(n);
    if (!p) return nullptr;
    copy.assign(p, p + n);
    copy.push_back(0);  // never an empty vector: a peek of 0 bytes succeeds
    return copy.data();
  }

 private:
  // Overwritten by the next successful peek, so a pointer handed out earlier must not be used
  // after that.
  std::vector<uint8_t> copy;
};
