// Plays every track of a file merged in time order: each instant delivers all events at that
// tick, track 0's first, and the stream is repositioned before every event so that all tracks
// are read through one stream and one buffer.
#include "midi/trackplayer.h"

#include <cstdlib>

namespace {
}

TrackPlayer::TrackPlayer(const char* name, FILE* f, uint8_t mode) : MidiFile(name, f, mode) {
  allocate();
}

TrackPlayer::TrackPlayer(uint8_t* block, uint32_t length, uint8_t ownblock)
    : MidiFile(block, length, ownblock) {
  allocate();
}

TrackPlayer::~TrackPlayer() { release(); }

void TrackPlayer::allocate() {
  if (!readheader()) return;
  if (ntracks > maxtracks || ntracks == 0) {
    ntracks = 0;
    return;
  }
  const size_t n = ntracks;
  trackpos = static_cast<uint32_t*>(std::malloc(n * sizeof *trackpos));
  trackend = static_cast<uint32_t*>(std::malloc(n * sizeof *trackend));
  tracktime = static_cast<uint32_t*>(std::malloc(n * sizeof *tracktime));
  trackdone = static_cast<uint8_t*>(std::malloc(n * sizeof *trackdone));
  trackstatus = static_cast<int16_t*>(std::malloc(n * sizeof *trackstatus));
  if (!trackpos || !trackend || !tracktime || !trackdone || !trackstatus) release();
}

void TrackPlayer::release() {
  std::free(trackpos);
  std::free(trackend);
  std::free(tracktime);
  std::free(trackdone);
  std::free(trackstatus);
  trackpos = trackend = tracktime = nullptr;
  trackdone = nullptr;
  trackstatus = nullptr;
  ntracks = 0;
}

int16_t TrackPlayer::readfile() {
  if (!playbegin()) return 0;
  while (!stopflag) {
    if (!playstep()) break;
  }
  if (errorflag) return 0;
  return playend();
}

int16_t TrackPlayer::playbegin() {
  longesttrack = 0;
  if (!trackpos) return 0;
  const uint16_t n = ntracks;
  stopflag = 0;
  curpos = eventstart = 0;
  // The arrays were made for the count read at construction; a file that says otherwise now
  // (changed on disk) is not played over their ends.
  if (!readheader() || ntracks != n) {
    ntracks = n;
    return 0;
  }
  for (uint16_t i = 0; i < n; i++) {
    trackpos[i] = trackend[i] = tracktime[i] = 0;
    trackdone[i] = 0;
    trackstatus[i] = -1;
  }
  const uint16_t saved = options;
  options = MF_TRACKSKIP;
  longestlength = 0;
  // readtrack clears stopflag, so a first delta too long to be real is remembered here: it
  // ends the play before its first instant whichever track it is in.
  bool toolong = false;
  for (uint16_t i = 0; i < n; i++) {
    trackpos[i] = static_cast<uint32_t>(curpos) + 8;
    curtrack = static_cast<uint16_t>(i + 1);
    if (!readtrack(curtrack)) {
      options = saved;
      return 0;
    }
    trackend[i] = trackpos[i] + static_cast<uint32_t>(chunklength);
    if (static_cast<uint32_t>(chunklength) > longestlength) {
      longesttrack = static_cast<int16_t>(i);
      longestlength = static_cast<uint32_t>(chunklength);
    }
    if (chunklength == 0) {
      trackdone[i] = 1;
      continue;
    }
    seek(static_cast<int32_t>(trackpos[i]));
    tracktime[i] = readvarlen();
    if (tracktime[i] >= maxdelta) {
      largepause(tracktime[i]);
      toolong = true;
    }
    trackpos[i] = static_cast<uint32_t>(curpos);
    seek(static_cast<int32_t>(trackend[i]));
  }
  options = saved;
  // A track cut off by the end of the stream: reported by the read, nothing to play.
  if (errorflag) return 0;
  if (toolong) stopflag = 1;
  lastpercent = 0;
  curticks = 0;
  return 1;
}

void TrackPlayer::progressat(uint16_t i) {
  const uint32_t start = trackend[i] - longestlength;
  // 64-bit: a track longer than 42 MB must not wrap the product.
  const uint64_t p = uint64_t{trackpos[i] - start} * 100 / longestlength;
  if (static_cast<int64_t>(p) > lastpercent) {
    lastpercent = static_cast<int16_t>(p);
    progress(lastpercent);
  }
}

int16_t TrackPlayer::playstep() {
  const uint16_t n = trackpos ? ntracks : 0;
  uint32_t chosen = 0;
  curtrack = 0;
  for (uint16_t i = 0; i < n; i++) {
    if (trackdone[i]) continue;
    if (curtrack == 0 || tracktime[i] < chosen) {
      curtrack = static_cast<uint16_t>(i + 1);
      chosen = tracktime[i];
      if (chosen == static_cast<uint32_t>(curticks)) break;  // nothing can be earlier
    }
  }
  if (curtrack == 0) return 0;
  const uint32_t delta = chosen - static_cast<uint32_t>(curticks);
  deltatime(delta);
  advanceclock(delta);
  for (uint16_t i = 0; i < n; i++) {
    while (!trackdone[i] && tracktime[i] == chosen) {
      if (static_cast<int16_t>(i) == longesttrack && longestlength != 0) progressat(i);
      curtrack = static_cast<uint16_t>(i + 1);
      runningstatus = trackstatus[i];
      curpos = static_cast<int32_t>(trackpos[i]);
      curticks = static_cast<int32_t>(chosen);
      if (readevent(static_cast<int32_t>(trackend[i])) <= 0) {
        errorflag = 1;
        return 0;
      }
      if (stopflag || static_cast<uint32_t>(curpos) >= trackend[i]) {
        trackdone[i] = 1;
        break;
      }
      trackstatus[i] = runningstatus;
      const uint32_t d = readvarlen();
      tracktime[i] += d;
      if (d >= maxdelta) largepause(d);  // play goes on: the event is simply that far ahead
      trackpos[i] = static_cast<uint32_t>(curpos);
    }
  }
  return 1;
}

uint32_t TrackPlayer::unplayed() {
  const int32_t at = curpos;
  const int16_t status = runningstatus;
  uint32_t n = 0;
  for (uint16_t i = 0; trackpos && i < ntracks; i++) {
    if (trackdone[i]) continue;
    curpos = static_cast<int32_t>(trackpos[i]);
    runningstatus = trackstatus[i];
    const int32_t end = static_cast<int32_t>(trackend[i]);
    if (skipevent(end)) n += 1 + countevents(end);
  }
  curpos = at;
  runningstatus = status;
  return n;
}

int16_t TrackPlayer::playend() {
  lastpercent = 100;
  progress(100);
  endoffile();
  return 1;
}
