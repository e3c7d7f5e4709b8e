// Every event that the reader delivers, with its track, absolute tick and milliseconds, in a
// canonical form: a file and its copy through MidiCopy and MidiWriter give equal logs. The
// canonical form undoes exactly the writer's normalisations:
//   - a note off with velocity 0 and a note on with velocity 0 are one event (the reader's own
//     rule), and running status leaves no trace in the events at all;
//   - end of track is counted per track, not logged: the writer writes exactly one;
//   - a pitch-bend range is its three control changes (101 = 0, 100 = 0, 6 = s): the writer
//     writes them with explicit status bytes, which the reader may then see as one range;
//   - a system-exclusive body loses a leading F0 and ends at its first F7, as the writer takes
//     it (in the log of a copy, which holds what the writer wrote, only the latter); one equal
//     to a reset message (any device number) is that reset in the writer's fixed form; data
//     handed over by position is read from the file;
//   - pitch bend and song position keep 14 bits, all the writer can say;
//   - text and other meta events are one kind, by type and bytes, however they were handed on.
// Used by the copy tests and the copy fuzz target; no test framework here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "midi/smfkit.h"

struct LoggedEvent {
  uint16_t track = 0;
  uint32_t tick = 0;
  int32_t ms = 0;
  std::string kind;
  int16_t channel = -1;  // for the events a channel map moves
  std::string rest;
  bool operator==(const LoggedEvent&) const = default;
  std::string str() const {
    return std::to_string(track) + " " + std::to_string(tick) + " " + std::to_string(ms) + " " +
           kind + (channel >= 0 ? " ch" + std::to_string(channel) : "") + rest;
  }
};

class EventLog : public MidiFile {
 public:
  using MidiFile::MidiFile;

  std::vector<LoggedEvent> events;
  std::vector<int> endoftracks;  // per track
  int16_t fmt = -1, division = 0;
  uint16_t count = 0;
  int errors = 0, pauses = 0;
  bool quiet = true;  // errors and warnings only counted
  bool ofcopy = false;  // the file was written by MidiWriter: its F0s are data

  void error(const char* t) override {
    errors++;
    if (!quiet) MidiFile::error(t);
  }
  void warning(const char* t) override {
    if (!quiet) MidiFile::warning(t);
  }
  void largepause(uint32_t t) override {
    pauses++;
    MidiFile::largepause(t);
  }

  void fileheader(int16_t f, uint16_t n, int16_t d) override {
    fmt = f;
    count = n;
    division = d;
  }
  void trackbegin(uint16_t, int32_t, int16_t) override { endoftracks.push_back(0); }
  void metaendoftrack() override { endoftracks.back()++; }

  void noteon(int16_t c, int16_t n, int16_t v) override { add("noteon", c, {n, v}); }
  void noteoff(int16_t c, int16_t n, int16_t v) override { add("noteoff", c, {n, v}); }
  void polypressure(int16_t c, int16_t n, int16_t p) override { add("polypressure", c, {n, p}); }
  void controller(int16_t c, int16_t n, int16_t v) override { add("controller", c, {n, v}); }
  void pitchbendrange(int16_t c, int16_t s) override {
    controller(c, 101, 0);
    controller(c, 100, 0);
    controller(c, 6, s);
  }
  void programchange(int16_t c, int16_t p) override { add("program", c, {p}); }
  void channelpressure(int16_t c, int16_t p) override { add("channelpressure", c, {p}); }
  void pitchbendchange(int16_t c, int16_t v) override { add("pitchbend", c, {v & 0x3FFF}); }
  void songposition(int16_t p) override { add("songposition", -1, {p & 0x3FFF}); }
  void songselect(int16_t s) override { add("songselect", -1, {s}); }
  void tunerequest() override { add("tunerequest", -1, {}); }
  void timingclock() override { add("timingclock", -1, {}); }
  void songstart() override { add("songstart", -1, {}); }
  void songcontinue() override { add("songcontinue", -1, {}); }
  void songstop() override { add("songstop", -1, {}); }
  void activesensing() override { add("activesensing", -1, {}); }

  void rawmessage(uint8_t st, uint16_t l, const uint8_t* d) override {
    add("raw", -1, {st}, hex(d, l));
  }
  void rawmessageat(uint8_t st, FILE*, int32_t p, int32_t l) override {
    add("raw", -1, {st}, hex(fromfile(p, l)));
  }
  void meta(int16_t t, uint16_t l, const uint8_t* d) override { add("meta", -1, {t}, hex(d, l)); }
  void metaat(int16_t t, FILE*, int32_t p, int32_t l) override {
    add("meta", -1, {t}, hex(fromfile(p, l)));
  }
  void metatext(int16_t t, uint16_t l, const char*, const uint8_t* d) override {
    add("meta", -1, {t}, hex(d, l));
  }
  void metachannelprefix(int16_t c) override {
    if (c >= 0 && c <= 15) add("channelprefix", c, {});
    else add("channelprefix", -1, {c});
  }
  void metaportprefix(int16_t p) override { add("portprefix", -1, {p}); }
  void metasequencenumber(uint16_t n) override { add("sequencenumber", -1, {n}); }
  void metasmpteoffset(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e,
                       int16_t f) override {
    add("smpteoffset", -1, {a, b, c, d, e, f});
  }
  void metatimesignature(int16_t a, int16_t b, int16_t c, int16_t d) override {
    add("timesignature", -1, {a, b, c, d});
  }
  void metatempo(int32_t t) override { add("tempo", -1, {t}); }
  void metakeysignature(int16_t s, int16_t m) override { add("keysignature", -1, {s, m}); }

  void sysex(uint16_t l, const uint8_t* d) override { body(std::vector<uint8_t>(d, d + l)); }
  void sysexat(FILE*, int32_t p, int32_t l) override { body(fromfile(p, l)); }
  void gmsystemon() override { body({resetgm, resetgm + sizeof resetgm}); }
  void gsreset() override { body({resetgs, resetgs + sizeof resetgs}); }
  void gsreset7f() override { body({resetgs7f, resetgs7f + sizeof resetgs7f}); }
  void xgsystemon() override { body({resetxg, resetxg + sizeof resetxg}); }

  // The events as a copy with this channel map must log them: a negative target drops.
  std::vector<LoggedEvent> remapped(const int16_t (&map)[16]) const {
    std::vector<LoggedEvent> out;
    for (LoggedEvent e : events) {
      if (e.channel >= 0) {
        if (map[e.channel] < 0) continue;
        e.channel = map[e.channel];
      }
      out.push_back(e);
    }
    return out;
  }

 private:
  static constexpr uint8_t resetgm[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
  static constexpr uint8_t resetgs[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00,
                                        0x7F, 0x00, 0x41, 0xF7};
  static constexpr uint8_t resetgs7f[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00,
                                          0x7F, 0x7F, 0x42, 0xF7};
  static constexpr uint8_t resetxg[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

  static std::string hex(const uint8_t* d, uint32_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint32_t i = 0; i < n; i++) {
      s += ' ';
      s += digits[d[i] >> 4];
      s += digits[d[i] & 15];
    }
    return s;
  }
  static std::string hex(const std::vector<uint8_t>& v) { return hex(v.data(), v.size()); }

  std::vector<uint8_t> fromfile(int32_t pos, int32_t len) {
    std::vector<uint8_t> v(len > 0 ? static_cast<size_t>(len) : 0);
    FILE* f = getf();
    if (!f) std::abort();  // only a file stream hands data over by position
    const long saved = std::ftell(f);
    std::fseek(f, pos, SEEK_SET);
    v.resize(std::fread(v.data(), 1, v.size(), f));
    std::fseek(f, saved, SEEK_SET);
    return v;
  }

  void body(std::vector<uint8_t> d) {
    // The writer takes a leading F0 of a whole exclusive for its status; a split one's packets
    // are copied as they are.
    if (!ofcopy && !joined() && !d.empty() && d[0] == 0xF0) d.erase(d.begin());
    for (size_t i = 0; i < d.size(); i++) {
      if (d[i] == 0xF7) {
        d.resize(i + 1);
        break;
      }
    }
    const std::pair<const uint8_t*, size_t> resets[] = {{resetgm, sizeof resetgm},
                                                         {resetgs, sizeof resetgs},
                                                         {resetgs7f, sizeof resetgs7f},
                                                         {resetxg, sizeof resetxg}};
    for (auto [r, n] : resets) {
      if (matchsysex(r, d.data(), static_cast<uint32_t>(d.size()))) d.assign(r, r + n);
    }
    add("sysex", -1, {}, hex(d));
  }

  void add(const char* kind, int16_t channel, std::initializer_list<int32_t> values,
           const std::string& bytes = {}) {
    LoggedEvent e;
    e.track = curtrack;
    e.tick = static_cast<uint32_t>(curticks);
    e.ms = curms;
    e.kind = kind;
    e.channel = channel;
    for (int32_t v : values) e.rest += " " + std::to_string(v);
    e.rest += bytes;
    events.push_back(e);
  }
};
