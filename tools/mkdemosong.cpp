// mkdemosong FILE: writes keyrelay's demo song, a 32-second loop in C major at 120 beats per
// minute for a GS synthesiser: piano, fingered bass, strings, a square lead with pitch bends,
// a harp arpeggio and drums on channel 10, one track each after a conductor track with the GS
// reset. Built into the build tree and installed beside the program; scripts/demo plays it
// through the song link, so the screen can be seen without MIDI hardware.
//
// The music lies one eighth note after the reset and the voices and stops one eighth before
// the end, so that played in a loop the bars keep their beat.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "midi/smfkit.h"

namespace {

constexpr int16_t kDivision = 96;  // ticks per quarter note
constexpr uint32_t kBeat = kDivision, kBar = 4 * kBeat, kBars = 16;
constexpr uint32_t kLeadIn = kBeat / 2;  // the reset and the voices come first
constexpr uint32_t kEnd = kBars * kBar;  // the end of track: 16 bars of 4/4

// One event of a part; a part's events are sorted by time before they are written.
struct Event {
  uint32_t tick;
  uint8_t status, a, b;
};

class Part {
 public:
  Part(uint8_t channel, uint8_t program, uint8_t volume, uint8_t pan)
      : ch_(channel), program_(program), volume_(volume), pan_(pan) {}

  // A note from a beat of the music (quarters from the start) lasting beats.
  void note(double beat, double beats, uint8_t key, uint8_t velocity) {
    const uint32_t on = at(beat), off = at(beat + beats) - 2;  // a hair of silence between notes
    add(on, 0x90, key, velocity);
    add(off, 0x80, key, 0x40);
  }
  void chord(double beat, double beats, const std::vector<uint8_t>& keys, uint8_t velocity) {
    for (uint8_t k : keys) note(beat, beats, k, velocity);
  }
  // A bend from value to the centre over beats, in steps of a 32nd note.
  void bendin(double beat, double beats, int16_t from) {
    const uint32_t t0 = at(beat), t1 = at(beat + beats), step = kBeat / 8;
    for (uint32_t t = t0; t < t1; t += step) {
      const int16_t v = int16_t(from + int32_t(8192 - from) * int32_t(t - t0) / int32_t(t1 - t0));
      add(t, 0xE0, uint8_t(v & 0x7F), uint8_t(v >> 7));
    }
    add(t1, 0xE0, 0x00, 0x40);
  }

  void write(MidiWriter& w, const char* name) {
    w.begintrack();
    w.metatext(3, 0, reinterpret_cast<const uint8_t*>(name));  // track name
    w.deltatime(kLeadIn / 4);  // the voices a moment after the reset
    w.bankselectmsb(ch_, 0);
    w.bankselectlsb(ch_, 0);
    w.programchange(ch_, program_);
    w.volume(ch_, volume_);
    w.pan(ch_, pan_);
    w.reverb(ch_, 40);
    w.pitchbendrange(ch_, 2);
    uint32_t now = kLeadIn / 4;
    // At one tick: note offs first, so a repeated key is struck again, then bends, so a
    // note starts bent.
    auto rank = [](const Event& e) { return e.status == 0x80 ? 0 : e.status == 0xE0 ? 1 : 2; };
    std::stable_sort(ev_.begin(), ev_.end(), [&](const Event& x, const Event& y) {
      return x.tick != y.tick ? x.tick < y.tick : rank(x) < rank(y);
    });
    for (const Event& e : ev_) {
      w.deltatime(e.tick - now);
      now = e.tick;
      switch (e.status) {
        case 0x90: w.noteon(ch_, e.a, e.b); break;
        case 0x80: w.noteoff(ch_, e.a, e.b); break;
        case 0xE0: w.pitchbendchange(ch_, int16_t(e.a | e.b << 7)); break;
      }
    }
    w.deltatime(kEnd - now);
    w.endtrack();
  }

 private:
  static uint32_t at(double beat) { return kLeadIn + uint32_t(beat * kBeat + 0.5); }
  void add(uint32_t tick, uint8_t status, uint8_t a, uint8_t b) {
    // Nothing may sound past the loop's end, which is the next pass's lead-in.
    if (tick > kEnd) std::fprintf(stderr, "mkdemosong: an event past the end\n");
    ev_.push_back({std::min(tick, kEnd), status, a, b});
  }

  uint8_t ch_, program_, volume_, pan_;
  std::vector<Event> ev_;
};

struct Chord {
  uint8_t root;                 // the bass note, in the second octave
  std::vector<uint8_t> notes;  // the triad (or seventh) around middle C
};

// C Am F G | C Am Dm G | F G Em Am | F G C G7
std::vector<Chord> progression() {
  const Chord C{36, {60, 64, 67}}, Am{33, {57, 60, 64}}, F{29, {53, 57, 60}},
      G{31, {55, 59, 62}}, Dm{38, {50, 53, 57}}, Em{28, {52, 55, 59}}, G7{31, {55, 59, 62, 65}};
  return {C, Am, F, G, C, Am, Dm, G, F, G, Em, Am, F, G, C, G7};
}

// The lead from bar 5: (beat within its bar, length in beats, key), 0 keys for rests.
struct Tone {
  double beat, beats;
  uint8_t key;
};
const std::vector<std::vector<Tone>> kMelody = {
    {{0, 1, 76}, {1, 0.5, 74}, {1.5, 0.5, 72}, {2, 1, 76}, {3, 1, 79}},  // bar 5
    {{0, 1.5, 81}, {1.5, 0.5, 79}, {2, 2, 76}},
    {{0, 1, 77}, {1, 0.5, 76}, {1.5, 0.5, 74}, {2, 1, 77}, {3, 1, 81}},
    {{0, 3, 79}},  // bent in from a tone below
    {{0, 1, 81}, {1, 1, 84}, {2, 1, 81}, {3, 1, 77}},
    {{0, 1, 79}, {1, 1, 83}, {2, 2, 86}},
    {{0, 1.5, 88}, {1.5, 0.5, 86}, {2, 2, 83}},
    {{0, 1, 84}, {1, 0.5, 83}, {1.5, 0.5, 81}, {2, 2, 76}},
    {{0, 1, 77}, {1, 1, 81}, {2, 1, 84}, {3, 1, 81}},
    {{0, 1, 83}, {1, 0.5, 81}, {1.5, 0.5, 79}, {2, 2, 74}},
    {{0, 1, 76}, {1, 1, 79}, {2, 2, 84}},  // bent in, a whole tone
    {{0, 1, 86}, {1, 1, 83}, {2, 1.5, 79}},
};

// GS drum keys.
constexpr uint8_t kKick = 36, kSnare = 38, kHat = 42, kOpenHat = 46, kCrash = 49, kTomLow = 45,
                  kTomMid = 47, kTomHigh = 50;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkdemosong FILE.mid\n");
    return 2;
  }
  const std::vector<Chord> song = progression();
  Part piano(0, 0, 90, 54), bass(1, 33, 110, 64), strings(2, 48, 70, 80), lead(3, 80, 85, 64),
      harp(4, 46, 75, 40), drums(9, 0, 110, 64);

  for (uint32_t bar = 0; bar < kBars; bar++) {
    const Chord& c = song[bar];
    const double b = bar * 4.0;
    const bool last = bar == kBars - 1;
    // Piano: on one, on the and of two, on three and four; the last bar rings out early.
    piano.chord(b, 1.5, c.notes, 88);
    piano.chord(b + 1.5, last ? 2 : 1.5, c.notes, 72);
    if (!last) piano.chord(b + 3, 1, c.notes, 80);
    // Bass: eighths on the root, its fifth and octave.
    const uint8_t r = c.root;
    const uint8_t line[8] = {r, r, uint8_t(r + 7), r, uint8_t(r + 12), r, uint8_t(r + 7),
                             uint8_t(r + 10)};
    for (int i = 0; i < (last ? 7 : 8); i++)
      bass.note(b + i * 0.5, 0.5, line[i], i % 2 ? 84 : 104);
    // Strings: the chord an octave up, held through the bar.
    std::vector<uint8_t> high;
    for (uint8_t n : c.notes) high.push_back(uint8_t(n + 12));
    for (uint8_t n : high) strings.note(b, last ? 3.5 : 4, n, 64);
    // Harp: an arpeggio over the chord from bar 9.
    if (bar >= 8) {
      const uint8_t pattern[8] = {0, 1, 2, 3, 2, 1, 0, 1};
      for (int i = 0; i < (last ? 7 : 8); i++) {
        const uint8_t p = pattern[i];
        const uint8_t key = p < c.notes.size() ? uint8_t(c.notes[p] + 12) : uint8_t(c.notes[0] + 24);
        harp.note(b + i * 0.5, 0.5, key, 70);
      }
    }
    // Drums: kick on one and three (and the and of three), snare on two and four, eighth
    // hats; a crash at the top of each half, a tom fill to close each half.
    const bool fill = bar == 7 || last;
    drums.note(b, 0.5, kKick, 110);
    drums.note(b + 2, 0.5, kKick, 100);
    drums.note(b + 2.5, 0.5, kKick, 80);
    drums.note(b + 1, 0.5, kSnare, 100);
    if (!fill) drums.note(b + 3, 0.5, kSnare, 100);
    for (int i = 0; i < (fill ? 6 : 8); i++)
      drums.note(b + i * 0.5, 0.5, i == 7 && bar % 4 == 3 ? kOpenHat : kHat, i % 2 ? 60 : 90);
    if (bar % 8 == 0) drums.note(b, 2, kCrash, 100);
    if (fill) {
      const uint8_t toms[6] = {kTomHigh, kTomHigh, kTomMid, kTomMid, kTomLow, kTomLow};
      for (int i = 0; i < 6; i++) drums.note(b + 3 + i * 0.25 - 1.0, 0.25, toms[i], 90 + 4 * i);
      drums.note(b + 3, 0.5, kSnare, 120);
    }
  }
  for (size_t i = 0; i < kMelody.size(); i++) {
    const double b = double(4 + i) * 4.0;
    for (const Tone& t : kMelody[i]) lead.note(b + t.beat, t.beats, t.key, 100);
  }
  lead.bendin(7 * 4.0, 1, 8192 - 4096);  // bar 8: from a semitone below (range 2)
  lead.bendin(14 * 4.0 + 2, 1, 0);       // bar 15's C: from a whole tone below

  MidiWriter w(argv[1]);
  w.writeheader(1, 7, kDivision);
  w.begintrack();
  w.metatext(3, 0, reinterpret_cast<const uint8_t*>("keyrelay demo"));
  w.metatimesignature(4, 4, 24, 8);
  w.metatempo(500000);  // 120 beats per minute
  w.gsreset();
  w.deltatime(kEnd);
  w.endtrack();
  piano.write(w, "Piano");
  bass.write(w, "Bass");
  strings.write(w, "Strings");
  lead.write(w, "Lead");
  harp.write(w, "Harp");
  drums.write(w, "Drums");
  if (!w.close()) {
    std::fprintf(stderr, "mkdemosong: %s could not be written\n", argv[1]);
    return 1;
  }
  return 0;
}
