// A MidiFile that plays all tracks merged in time order, as a sequencer does, instead of track
// after track. Events reach the same operations as with MidiFile, with curtrack, curticks and
// the millisecond clock set for each; deltatime comes once per time instant, before its events,
// with the ticks since the previous instant: that is where a subclass waits, paces or polls.
// Set stopflag from any operation to end the play after the current instant.
#pragma once

#include <cstdint>
#include <cstdio>

#include "midi/midifile.h"

class TrackPlayer : public MidiFile {
 public:
  static constexpr uint16_t maxtracks = 255;

  // Reads the header; a file that has none, or more than 255 tracks, plays nothing.
  TrackPlayer(const char* name, FILE* f, uint8_t mode = BS_READ);
  // Plays a block of memory of any length; freed when ownblock is 1.
  TrackPlayer(uint8_t* block, uint32_t length, uint8_t ownblock);
  ~TrackPlayer() override;

  // Plays the whole file: 1 when it ended or was stopped, 0 when it could not start or an
  // event could not be read. May be called again to play the file from the start.
  int16_t readfile() override;
  void trackbegin(uint16_t, int32_t, int16_t) override {}
  void trackfinish(uint16_t) override {}

  // The steps of readfile, for a caller that drives the play itself.
  virtual int16_t playbegin();  // rewinds and primes every track; 0 when it cannot
  virtual int16_t playstep();   // one instant; 0 when nothing is left or a read failed
  virtual int16_t playend();    // 100 %, then endoffile; always 1

  // The events not delivered yet, of every track from its next event on: between instants,
  // and in largepause when the clock takes the step to the next instant for a mistake.
  uint32_t unplayed();

  uint32_t* trackpos = nullptr;    // stream position of each track's next event
  uint32_t* trackend = nullptr;    // first byte after each track's data
  uint32_t* tracktime = nullptr;   // absolute tick of each track's next event
  uint8_t* trackdone = nullptr;    // 1 when the track has nothing more to deliver
  int16_t* trackstatus = nullptr;  // running status kept for each track, -1 for none
  int16_t longesttrack = 0;        // index of the longest track, which measures progress
  uint32_t longestlength = 0;

 private:
  void allocate();
  void release();
  void progressat(uint16_t i);
};
