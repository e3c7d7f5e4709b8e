// A Standard MIDI File played instant by instant into the messages a MIDI cable would carry:
// channel messages with their status byte each time, system-exclusive messages (a split one
// joined), nothing of the meta events (they are not wire bytes) nor of the file's system
// common and real-time events and escapes.
// It keeps which notes sound, so a pass can end with their note offs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/trackplayer.h"
#include "platform/links/inqueue.h"

namespace platform {

class SongPlayer : public TrackPlayer {
 public:
  // Reads the file that f reads (left open) through once, as a check: a player ready for its
  // first pass, or none with the reason in why (no header, no time division, an event that
  // cannot be read, nothing to play).
  static std::unique_ptr<SongPlayer> load(FILE* f, std::string& why);
  explicit SongPlayer(FILE* f);

  // Starts a pass from the beginning; false when the file cannot be played.
  bool begin();
  // The next instant that has messages: appends them to out and gives its time in
  // microseconds from the start of the pass. False at the end of the pass, or after a read
  // error.
  bool next(InQueue& out, int64_t& atus);
  // When the pass ends: the time of its last instant, end of track events included.
  int64_t endus() const { return lastus_; }
  // Note offs for every note still sounding, which then count as off.
  void notesoff(InQueue& out);
  // The first error the reader reported, empty while there was none.
  const std::string& problem() const { return problem_; }
  // Where a pass last ended early at a pause taken for a mistake (ticks 0 while none did):
  // unread counts the events from there on, which no pass plays.
  const PauseCut& cut() const { return cut_; }

  void error(const char* text) override;
  void warning(const char*) override {}
  void largepause(uint32_t ticks) override;

 protected:
  void deltatime(uint32_t) override { stepping_ = true; }
  int32_t readevent(int32_t end) override;
  void rawmessage(uint8_t status, uint16_t length, const uint8_t* data) override;
  void sysex(uint16_t length, const uint8_t* data) override;
  void sysexat(FILE* f, int32_t position, int32_t length) override;

 private:
  int64_t instantus();
  void sysexbody(const uint8_t* data, uint32_t length);

  // The current instant's messages, while it is read; kept from instant to instant.
  void add(const uint8_t* p, size_t n);
  bool reading_ = false;
  std::vector<uint8_t> bytes_;
  std::vector<size_t> ends_;
  // The instant's note ons and offs (status, note, velocity), counted once it is kept.
  std::vector<uint8_t> notes_;
  int64_t lastus_ = 0;
  int64_t ms_ = 0;      // the pass's clock in milliseconds, which does not wrap
  int32_t prevms_ = 0;  // the reader's clock at the last instant
  bool ended_ = false;
  std::string problem_;
  PauseCut pause_, cut_;  // the last pause the clock took for a mistake; the one that ended a pass
  bool stepping_ = false;  // between an instant's delta time and its first event
  uint8_t sounding_[16][128] = {};
};

}  // namespace platform
