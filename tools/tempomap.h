// Milliseconds of a tick from a file's tempo map, for showing events at the time they sound.
// The library's clock runs per track at whatever tempo the tracks before left in force; a
// player merges the tracks first. Here the map is gathered by a first read: in formats 0 and 1
// the tempo events of all tracks by tick (on one tick the last in track order wins, as a player
// meets them), in format 2 each track's own. A time-code division counts frames and ticks per
// frame and needs no map.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "midi/smfkit.h"

class TempoMap {
 public:
  // Reads the file's tempo events; the file stays where it was for the caller's own read.
  explicit TempoMap(FILE* f) {
    Scan scan(f);
    scan.readfile();  // as far as it goes: the caller's read reports the problems
    format = scan.format;
    division = scan.unitsperbeat_;
    if (format == 2) {
      for (const Change& c : scan.changes) {
        if (c.track >= maps.size()) maps.resize(c.track + 1u);
        maps[c.track].push_back(c);
      }
    } else {
      maps.resize(1);
      maps[0] = scan.changes;
      std::stable_sort(maps[0].begin(), maps[0].end(),
                       [](const Change& a, const Change& b) { return a.tick < b.tick; });
    }
    for (std::vector<Change>& m : maps) {
      uint64_t cum = 0;
      uint32_t tick = 0, tempo = 500000;
      for (Change& c : m) {
        cum += uint64_t{c.tick - tick} * tempo;
        c.cum = cum;
        tick = c.tick;
        tempo = c.tempo;
      }
    }
  }

  // Starts the lookups of a track (from 1); its ticks are then asked for in rising order.
  void begintrack(uint16_t track) {
    cur = nullptr;
    if (format == 2) {
      if (track < maps.size()) cur = &maps[track];
    } else if (!maps.empty()) {
      cur = &maps[0];
    }
    at = 0;
  }

  // Whole milliseconds at tick of the current track.
  uint64_t ms(uint32_t tick) {
    if (division < 0) {
      // Frames per second as a negative high byte (-29 is 30 drop-frame, 29.97), then ticks
      // per frame.
      const int fps = -static_cast<int8_t>(static_cast<uint16_t>(division) >> 8);
      const uint64_t tpf = static_cast<uint16_t>(division) & 0xFF;
      if (fps <= 0 || tpf == 0) return 0;
      if (fps == 29) return uint64_t{tick} * 100000 / (2997 * tpf);
      return uint64_t{tick} * 1000 / (static_cast<uint64_t>(fps) * tpf);
    }
    if (division == 0) return 0;
    uint64_t cum = 0;
    uint32_t from = 0, tempo = 500000;
    if (cur) {
      while (at < cur->size() && (*cur)[at].tick <= tick) at++;
      if (at > 0) {
        const Change& c = (*cur)[at - 1];
        cum = c.cum;
        from = c.tick;
        tempo = c.tempo;
      }
    }
    // cum is in microseconds times the division.
    return (cum + uint64_t{tick - from} * tempo) / (uint64_t{static_cast<uint16_t>(division)} * 1000);
  }

 private:
  struct Change {
    uint16_t track;
    uint32_t tick;
    uint32_t tempo;
    uint64_t cum = 0;  // time at tick, in microseconds times the division
  };
  class Scan : public MidiFile {
   public:
    explicit Scan(FILE* f) : MidiFile(nullptr, f, BS_READ) {}
    std::vector<Change> changes;
    void error(const char*) override {}
    void warning(const char*) override {}
    void metatempo(int32_t us) override {
      changes.push_back({curtrack, static_cast<uint32_t>(curticks), static_cast<uint32_t>(us)});
    }
  };

  int16_t format = 0;
  int16_t division = 0;
  std::vector<std::vector<Change>> maps;
  const std::vector<Change>* cur = nullptr;
  size_t at = 0;
};
