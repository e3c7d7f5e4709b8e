// smfdump FILE...: one line per event of each Standard MIDI File, as smfkit reads it.
//
// Line format: TRACK TICK MS KIND CHANNEL VALUES...
//   TRACK from 1 (0 outside a track), TICK absolute within the track, MS the time of that tick
//   from the file's tempo map (formats 0 and 1: the tempo events of all tracks; format 2: the
//   track's own; a time-code division: frames and ticks per frame),
//   KIND the name of the event operation, CHANNEL 0-15 or "-" for events without one.
//   Texts are quoted with \" \\ and \xHH escapes; data bytes are upper-case hex.
//   Errors and warnings appear where they occur, as kinds "error" and "warning".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "midi/smfkit.h"
#include "tools/pausecut.h"
#include "tools/tempomap.h"

namespace {

// Walks each named file with a reader whose event callbacks each turn into text in one shared
// output buffer. For every file main builds a tempo map and then a Dump over the same stream;
// readfile() drives the callbacks, and those that belong to a track position begin with line(),
// which writes the track, tick and time. The buffer reaches standard output when it fills, when
// main is about to complain on standard error, and at the end. Cuts are collected during the read
// and reported only after that file's dump.
const char usage[] =
    "Usage: smfdump [--help] FILE...\n"
    "Prints every event of each Standard MIDI File, one line per event:\n"
    "  TRACK TICK MS KIND CHANNEL VALUES...\n"
    "CHANNEL is 0-15, or - for events without a channel. Errors and warnings appear as\n"
    "kinds 'error' and 'warning' where they occur.\n"
    "Exit status: 0 when every file was read, 1 otherwise (also when a pause taken for a\n"
    "mistake left events of a track unread; standard error says how many).\n";

// Output gathered in a large block: the dump of a big file is millions of short lines. Each
// line first makes room for its fixed part; only texts and data bytes check as they go.
class Out {
 public:
  // The room a line may count on for its fixed part. put, lit, num and copy write without a check,
  // so a caller must have gone through room() first and add less than this before the next check.
  static constexpr size_t linemax = 256;
  // The one Out is a global, so this runs after main returns and writes whatever is still held.
  ~Out() { flush(); }
  void flush() {
    if (n_) std::fwrite(buf_, 1, n_, stdout);
    n_ = 0;
    std::fflush(stdout);  // before any message on stderr
  }
  // Flushes only when k more bytes would not fit. With the default of 256 in a buffer of 65536,
  // that happens once more than 65280 bytes are held.
  Out& room(size_t k = linemax) {
    if (n_ + k > sizeof buf_) flush();
    return *this;
  }
  Out& str(const char* s) {
    size_t k = std::strlen(s);
    room(k + linemax);  // and what usually follows it on the line
    std::memcpy(buf_ + n_, s, k);
    n_ += k;
    return *this;
  }
  Out& put(char c) {
    buf_[n_++] = c;
    return *this;
  }
  // Takes a string literal by reference, so its length is known at compile time; N - 1 leaves out
  // the closing zero. Unlike str it makes no room.
  template <size_t N>
  Out& lit(const char (&s)[N]) {
    std::memcpy(buf_ + n_, s, N - 1);
    n_ += N - 1;
    return *this;
  }
  // Fills t from its end, two digits a turn, from a table of the pairs 00 to 99. For 12345 it
  // stores 45, then 23, and the 1 left over goes in as a single digit.
  Out& num(long long v) {
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // A 64-bit magnitude has at most 20 digits, so 24 characters are enough; the sign goes
    // straight to the buffer.
    char t[24];
    int k = 24;
    // Negating in unsigned arithmetic also gives the right magnitude for the lowest long long,
    // whose positive value does not fit the signed type.
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : v;
    while (u >= 100) {
      unsigned d = static_cast<unsigned>(u % 100) * 2;
      u /= 100;
      t[--k] = pairs[d + 1];
      t[--k] = pairs[d];
    }
    // One or two digits remain here. Zero takes the single-digit branch, so it prints as 0 and not
    // as nothing.
    if (u >= 10) {
      t[--k] = pairs[u * 2 + 1];
      t[--k] = pairs[u * 2];
    } else {
      t[--k] = static_cast<char>('0' + u);
    }
    if (v < 0) put('-');
    return copy(t + k, static_cast<size_t>(24 - k));
  }
  Out& sp() { return put(' '); }
  Out& hex(uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    return put(digits[b >> 4]).put(digits[b & 15]);
  }
  Out& bytes(const uint8_t* d, uint32_t n) {
    // Each byte takes three characters, a space and two digits, and is checked on its own because
    // a long message can be larger than the whole buffer.
    for (uint32_t i = 0; i < n; i++) room(3).sp().hex(d[i]);
    // The loop may have left almost no space, so the full line allowance is restored for whatever
    // the caller appends next.
    return room();
  }
  // Works on bytes, not characters: anything outside printable ASCII is escaped, so a line feed
  // becomes \x0A and a two-byte UTF-8 letter becomes two escapes. A text can therefore never break
  // the one-line-per-event format.
  Out& text(const uint8_t* d, uint32_t n) {
    put('"');
    for (uint32_t i = 0; i < n; i++) {
      uint8_t c = d[i];
      // Four is the longest form one byte can take, a backslash, an x and two digits.
      room(4);
      if (c == '"' || c == '\\') put('\\').put(static_cast<char>(c));
      else if (c >= 0x20 && c < 0x7F) put(static_cast<char>(c));
      else put('\\').put('x').hex(c);
    }
    return room().put('"');
  }
  Out& end() { return put('\n'); }
  // The start of the last line, for repeating a prefix that did not change.
  size_t mark() const { return n_; }
  Out& copy(const char* s, size_t k) {
    std::memcpy(buf_ + n_, s, k);
    n_ += k;
    return *this;
  }
  // The pointer is good only until the next flush, after which the same bytes are written over.
  const char* at(size_t m) const { return buf_ + m; }

 private:
  char buf_[1 << 16];
  size_t n_ = 0;
};

Out out;

// Turns each callback into one line of the dump. It keeps a reference to the tempo map, so the map
// must outlive it.
class Dump : public MidiFile {
 public:
  Dump(FILE* f, TempoMap& map) : MidiFile(nullptr, f, BS_READ), tempo(map) {}

  int errors = 0;
  std::vector<PauseCut> cuts;  // said on standard error once the dump is out

  void error(const char* text) override {
    errors++;
    line("error", -1).sp().str(text).end();
  }
  void warning(const char* text) override { line("warning", -1).sp().str(text).end(); }

  // Belongs to no track, so it skips line() and its three leading numbers. Using str rather than
  // lit matters here, because each str makes the room that line() would otherwise have made.
  void fileheader(int16_t fmt, uint16_t tracks, int16_t division) override {
    out.str("header format ").num(fmt).str(" tracks ").num(tracks).str(" division ")
        .num(division).end();
  }
  void trackbegin(uint16_t track, int32_t length, int16_t channel) override {
    // Must come before line(), which already asks the map for the time of this track's first line.
    tempo.begintrack(track);
    line("trackbegin", -1).sp().num(length).sp().num(channel).end();
  }
  void trackfinish(uint16_t) override { line("trackfinish", -1).end(); }
  void rawmessage(uint8_t status, uint16_t length, const uint8_t* data) override {
    line("rawmessage", -1).sp().hex(status).sp().num(length).bytes(data, length).end();
  }
  // For data that is not handed over in memory: the line gives the position and length in place of
  // the bytes. metaat and sysexat do the same.
  void rawmessageat(uint8_t status, FILE*, int32_t pos, int32_t length) override {
    line("rawmessageat", -1).sp().hex(status).sp().num(pos).sp().num(length).end();
  }
  void meta(int16_t type, uint16_t length, const uint8_t* data) override {
    line("meta", -1).sp().num(type).sp().num(length).bytes(data, length).end();
  }
  void metaat(int16_t type, FILE*, int32_t pos, int32_t length) override {
    line("metaat", -1).sp().num(type).sp().num(pos).sp().num(length).end();
  }
  void metatext(int16_t type, uint16_t length, const char* kind, const uint8_t* t) override {
    // A null kind is printed as a dash, so the text stays in the same column.
    line("metatext", -1).sp().num(type).sp().str(kind ? kind : "-").sp().text(t, length).end();
  }
  void metaendoftrack() override { line("metaendoftrack", -1).end(); }
  void metachannelprefix(int16_t c) override { line("metachannelprefix", -1).sp().num(c).end(); }
  void metaportprefix(int16_t p) override { line("metaportprefix", -1).sp().num(p).end(); }
  void metasequencenumber(uint16_t n) override {
    line("metasequencenumber", -1).sp().num(n).end();
  }
  void metasmpteoffset(int16_t rate, int16_t h, int16_t m, int16_t s, int16_t f,
                       int16_t ff) override {
    line("metasmpteoffset", -1).sp().num(rate).sp().num(h).sp().num(m).sp().num(s).sp()
        .num(f).sp().num(ff).end();
  }
  void metatimesignature(int16_t nn, int16_t dd, int16_t cc, int16_t bb) override {
    line("metatimesignature", -1).sp().num(nn).sp().num(dd).sp().num(cc).sp().num(bb).end();
  }
  void metatempo(int32_t us) override { line("metatempo", -1).sp().num(us).end(); }
  void metakeysignature(int16_t sf, int16_t mi) override {
    line("metakeysignature", -1).sp().num(sf).sp().num(mi).end();
  }
  void programchange(int16_t c, int16_t p) override { one("programchange", c, p); }
  void controller(int16_t c, int16_t n, int16_t v) override { two("controller", c, n, v); }
  void bankselectmsb(int16_t c, int16_t v) override { one("bankselectmsb", c, v); }
  void modulation(int16_t c, int16_t v) override { one("modulation", c, v); }
  void breath(int16_t c, int16_t v) override { one("breath", c, v); }
  void footcontroller(int16_t c, int16_t v) override { one("footcontroller", c, v); }
  void portamentotime(int16_t c, int16_t v) override { one("portamentotime", c, v); }
  void dataentry(int16_t c, int16_t v) override { one("dataentry", c, v); }
  void volume(int16_t c, int16_t v) override { one("volume", c, v); }
  void pan(int16_t c, int16_t v) override { one("pan", c, v); }
  void expression(int16_t c, int16_t v) override { one("expression", c, v); }
  void bankselectlsb(int16_t c, int16_t v) override { one("bankselectlsb", c, v); }
  void sustain(int16_t c, int16_t v) override { one("sustain", c, v); }
  void reverb(int16_t c, int16_t v) override { one("reverb", c, v); }
  void chorus(int16_t c, int16_t v) override { one("chorus", c, v); }
  void dataincrement(int16_t c, int16_t v) override { one("dataincrement", c, v); }
  void datadecrement(int16_t c, int16_t v) override { one("datadecrement", c, v); }
  void rpnlsb(int16_t c, int16_t v) override { one("rpnlsb", c, v); }
  void rpnmsb(int16_t c, int16_t v) override { one("rpnmsb", c, v); }
  void pitchbendrange(int16_t c, int16_t s) override { one("pitchbendrange", c, s); }
  void noteon(int16_t c, int16_t n, int16_t v) override { two("noteon", c, n, v); }
  void noteoff(int16_t c, int16_t n, int16_t v) override { two("noteoff", c, n, v); }
  void pitchbendchange(int16_t c, int16_t v) override { one("pitchbendchange", c, v); }
  void polypressure(int16_t c, int16_t n, int16_t p) override { two("polypressure", c, n, p); }
  void channelpressure(int16_t c, int16_t p) override { one("channelpressure", c, p); }
  void songposition(int16_t p) override { line("songposition", -1).sp().num(p).end(); }
  void songselect(int16_t s) override { line("songselect", -1).sp().num(s).end(); }
  void tunerequest() override { line("tunerequest", -1).end(); }
  void timingclock() override { line("timingclock", -1).end(); }
  void songstart() override { line("songstart", -1).end(); }
  void songcontinue() override { line("songcontinue", -1).end(); }
  void songstop() override { line("songstop", -1).end(); }
  void activesensing() override { line("activesensing", -1).end(); }
  void sysex(uint16_t length, const uint8_t* data) override {
    line("sysex", -1).sp().num(length).bytes(data, length).end();
  }
  void sysexat(FILE*, int32_t pos, int32_t length) override {
    line("sysexat", -1).sp().num(pos).sp().num(length).end();
  }
  void escape(uint16_t length, const uint8_t* data) override {
    line("escape", -1).sp().num(length).bytes(data, length).end();
  }
  void xgsystemon() override { line("xgsystemon", -1).end(); }
  void gmsystemon() override { line("gmsystemon", -1).end(); }
  void gsreset() override { line("gsreset", -1).end(); }
  void gsreset7f() override { line("gsreset7f", -1).end(); }
  void endoffile() override { out.str("endoffile").end(); }
  // Overriding this would otherwise replace the base class's own handling, so that is called as
  // well. The line goes out first, and anything the base handler reports follows it.
  void largepause(uint32_t ticks) override {
    line("largepause", -1).sp().num(ticks).end();
    MidiFile::largepause(ticks);
  }
  void trackcut(const PauseCut& cut) override { cuts.push_back(cut); }

 private:
  // Tracks count from 1. Outside that range there is no tick to convert, and line() prints three
  // zeros instead.
  bool intrack() const { return curtrack > 0 && curtrack <= ntracks; }
  // Writes everything up to and including the channel and returns the buffer, so the caller
  // appends its values and must finish with end(). A negative channel prints as a dash.
  template <size_t N>
  Out& line(const char (&kind)[N], int16_t channel) {
    // The only check for the fixed part of the line. It also means no flush can fall between
    // mark() and at() below, so the prefix is still in the buffer when it is copied out.
    out.room();
    if (!intrack()) {
      out.lit("0 0 0");
    } else if (curtrack == lasttrack && curticks == lastticks) {
      out.copy(prefix, prefixlen);  // chords: many events at one time
    } else {
      size_t m = out.mark();
      // Read as unsigned, so a tick from 2^31 up prints as a large positive number and is looked
      // up as one.
      const uint32_t tick = static_cast<uint32_t>(curticks);
      out.num(curtrack).sp().num(tick).sp().num(static_cast<long long>(tempo.ms(tick)));
      prefixlen = out.mark() - m;
      std::memcpy(prefix, out.at(m), prefixlen);
      lasttrack = curtrack;
      lastticks = curticks;
    }
    out.sp().lit(kind).sp();
    return channel < 0 ? out.put('-') : out.num(channel);
  }
  // Holds the track, tick and time of the last line written inside a track. Five digits of track,
  // ten of tick, twenty characters of time and two spaces make 37.
  char prefix[40];
  size_t prefixlen = 0;
  // Tracks inside the file are positive, so -1 matches none and the first line always builds its
  // prefix.
  int32_t lasttrack = -1;
  int32_t lastticks = -1;
  TempoMap& tempo;
  // The shape shared by channel events with a single value; two() below serves those with a pair,
  // such as key and velocity.
  template <size_t N>
  void one(const char (&kind)[N], int16_t c, int16_t v) {
    line(kind, c).sp().num(v).end();
  }
  template <size_t N>
  void two(const char (&kind)[N], int16_t c, int16_t a, int16_t b) {
    line(kind, c).sp().num(a).sp().num(b).end();
  }
};

}  // namespace

int main(int argc, char** argv) {
  int files = 0, failed = 0;
  // All arguments are checked before any file is opened, so a bad option at the end of the list
  // stops the run with nothing dumped. The first option found decides: help returns 0, an unknown
  // one returns 1.
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(usage, stdout);
      return 0;
    }
    // A dash alone is not an option and is passed on as a file name.
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::fprintf(stderr, "smfdump: unknown option %s\n%s", argv[i], usage);
      return 1;
    }
  }
  for (int i = 1; i < argc; i++) {
    files++;
    const char* name = argv[i];
    FILE* f = std::fopen(name, "rb");
    if (!f) {
      out.flush();
      std::fprintf(stderr, "smfdump: cannot open %s: %s\n", name, std::strerror(errno));
      failed++;
      continue;
    }
    out.str("# ").str(name).end();
    int ok;
    std::vector<PauseCut> cuts;
    {
      // The map is made first because the Dump refers to it, and the block ends the life of both
      // before the stream is closed.
      TempoMap map(f);
      Dump d(f, map);
      ok = d.readfile();
      // Takes the list out of the Dump, which is gone by the time the cuts are reported.
      cuts.swap(d.cuts);
    }
    std::fclose(f);
    if (!ok) {
      out.flush();
      std::fprintf(stderr, "smfdump: %s: not read to the end (see the errors above)\n", name);
      failed++;
    } else if (!cuts.empty()) {
      out.flush();
      // Reached only when the read itself succeeded. A file therefore counts as failed once,
      // however many of its tracks were cut.
      for (const PauseCut& c : cuts) saycut("smfdump", name, c, "was not read", "were not read");
      failed++;
    }
  }
  out.flush();
  if (files == 0) {
    std::fputs(usage, stderr);
    return 1;
  }
  // Reduced to 0 or 1 because an exit status commonly keeps only eight bits, and 256 failed files
  // would come out as 0.
  return failed ? 1 : 0;
}
