// The song link: a Standard MIDI File played as live input in real time, for a demo without
// MIDI hardware (song:FILE.mid).
//
// All tracks are merged in time order with the file's tempo changes; the channel messages and
// system-exclusive messages of each instant reach the card when the instant is due, not
// before. The song starts when the card first looks for input and loops: at its end (the last
// end of track) the notes still sounding get their note offs and the song starts over. What
// the card sends goes nowhere; it is counted.
//
// The link waits by the clock: a descriptor that becomes readable when the next instant is
// due wakes the pacer, so a run between two notes sleeps in poll(). An instant is handed over
// once the card has taken the one before it; a link held up for longer than a second (the
// program busy, the machine suspended) goes on from where it was instead of racing through
// what it missed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/links/inqueue.h"
#include "platform/links/linkspec.h"
#include "platform/links/midilink.h"
#include "platform/machine/pacer.h"

namespace platform {

class SongPlayer;

// The clock a song link keeps time by: monotonic microseconds, and a descriptor that becomes
// readable once the time given to alarm has come (and stays so until the next alarm).
class SongClock {
 public:
  virtual ~SongClock() = default;
  virtual int64_t now() = 0;
  virtual void alarm(int64_t at) = 0;
  virtual int fd() const = 0;  // -1 for a clock that wakes nobody (a test drives the link)
};

// CLOCK_MONOTONIC with a timerfd; none, with the reason in why, when no timer can be had.
std::unique_ptr<SongClock> timerclock(std::string& why);

class SongLink : public MidiLink {
 public:
  // The file's bytes, a stream over them and the player that reads it (see opensonglink).
  SongLink(std::string name, std::vector<uint8_t> data, FILE* f,
           std::unique_ptr<SongPlayer> player, std::unique_ptr<SongClock> clock);
  ~SongLink() override;
  SongLink(const SongLink&) = delete;
  SongLink& operator=(const SongLink&) = delete;

  const std::string& name() const override { return name_; }
  void next() override;
  bool send(const uint8_t*, size_t) override {
    written_++;
    return true;
  }
  int wakefd() const override;
  void onwake(short revents) override;

  // Messages the card sent.
  uint64_t written() const { return written_; }
  // Times the song has started over.
  unsigned loops() const { return loops_; }

 protected:
  bool look() override;

 private:
  void start(int64_t now);
  void release(int64_t now);
  void stage();

  std::string name_;
  std::vector<uint8_t> data_;  // the whole file: what happens to it on disk changes nothing
  FILE* file_;
  std::unique_ptr<SongPlayer> player_;
  std::unique_ptr<SongClock> clock_;
  InQueue in_, staged_;  // the instant handed over, and the next one
  int64_t passstart_ = 0;  // clock time at which the current pass began
  int64_t due_ = 0;        // clock time of the staged instant
  bool started_ = false, havestaged_ = false, looked_ = false;
  uint64_t written_ = 0;
  unsigned loops_ = 0;
  PaceHandle watch_;
};

// Opens the file the description names and plays it by clock, or by the system's monotonic
// clock when none is given; no link, with the reason in why, when the file cannot be read
// as a song.
std::unique_ptr<SongLink> opensonglink(const LinkSpec& spec, std::string& why,
                                       std::unique_ptr<SongClock> clock = nullptr);

}  // namespace platform
