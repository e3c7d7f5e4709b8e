// Recording what the program plays (KEYRELAY_RECORD=FILE.mid): every message it sends to the
// port, the echo and its own set-up, goes with its time into a format 0 Standard MIDI File at
// 480 ticks a quarter note and 120 beats a minute, so a tick is 1/960 s. The set-up is at time
// 0; the clock starts when the port opens, so an echoed message stands at its arrival. The
// track goes to the disk as it is played, a few kilobytes at a time; the file is put in place
// at the end, with its end of track, as files/putfile puts every file: when a regular file of
// that name is there, it is whole. A disk that fills (or a file-size limit) cuts the take
// there: what was written before stays, ended after the last whole message, one line says
// where, and the rest of the run goes unrecorded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/putfile.h"
#include "midi/midiwire.h"

class Recording {
 public:
  static constexpr int16_t division = 480;
  static constexpr int32_t tempo = 500000;  // microseconds a quarter note: 120 bpm

  // A recording for path; null without a path, and after one line on stderr when the file
  // cannot be written.
  static std::unique_ptr<Recording> begin(const char* path);
  ~Recording();  // finishes the recording if finish was not called
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Time 0: what was sent before is at 0, what comes after at its time from now.
  void start();
  // Bytes the program sends to the port, as it sends them; a message may span calls.
  void sent(const uint8_t* bytes, uint16_t count);
  // Puts the file in place: 1 when it is there; 0 after one line on stderr that says why (a
  // file of that name then stays as it was). Later calls give the same answer.
  int16_t finish();

  std::function<int64_t()> clock;  // monotonic microseconds: the machine's unless a test's

 private:
  explicit Recording(const char* path);
  int64_t now() const;
  void databyte(uint8_t b);
  void endsysex();
  void emit(uint8_t status, uint16_t length, const uint8_t* data);
  void report(const char* why) const;

  // The track's bytes: appended whole events, each one's end (in the file) and time noted, and
  // written out when kFlushAt have gathered; a write that fails cuts the file after the last
  // event that fits with the end of track.
  struct Mark {
    uint64_t end;   // the offset just past the event
    int64_t ticks;  // its time
    uint64_t count;  // messages up to it
  };
  void append(const uint8_t* bytes, size_t n, bool message);
  bool flush();
  void cut(int err);
  bool close(std::string& why);

  std::string path_;
  PutFile out_;
  bool open_ = false;  // a file is being written
  int fd_ = -1;
  std::vector<uint8_t> pending_;
  uint64_t ondisk_ = 0;     // bytes written to the file
  std::vector<Mark> marks_;  // the events pending, and the last few written
  uint64_t messages_ = 0;
  uint8_t runstatus_ = 0;   // the status a note message may leave out
  bool cut_ = false;        // the disk refused more: nothing more is written
  uint64_t cutend_ = 0;     // where the file ends then, before its end of track
  int64_t origin_ = -1;  // clock at time 0; -1 before start
  int64_t written_ = 0;  // ticks of the last message written
  int16_t result_ = -1;  // finish's answer, once it has one

  // The message being assembled: a channel message, or system exclusive from F0 to F7.
  midiwire::Framer wire_;
  uint8_t have_ = 0;
  uint8_t data_[2] = {};
  int64_t stamp_ = 0;  // ticks of its status byte
  std::vector<uint8_t> sysex_;
  bool toolong_ = false;  // the system exclusive outgrew what the writer takes
};
