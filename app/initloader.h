// The init file: the set-up part of a Standard MIDI File (typically a GS or XG song's first
// bars), played into the port before the echo starts. Its system-exclusive messages,
// controllers, programs, pressure and pitch-bend go out at full speed, its notes do not, and
// only its first 30 seconds of song time count. Banks and programs are recorded in the voice
// arrays and reset messages switch midispec, so the labels and the settings follow the file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "midi/trackplayer.h"

class InitLoader : public TrackPlayer {
 public:
  // Reads the header, from f when given (which stays open) else from the named file; a file
  // that cannot be opened plays nothing and says nothing.
  explicit InitLoader(const char* name, std::FILE* f = nullptr);
  ~InitLoader() override;

  // Reports after the header, prefixed with the program's and the file's name.
  void error(const char* text) override;
  void warning(const char* text) override;

  void deltatime(uint32_t ticks) override;  // Esc stops the play
  void rawmessage(uint8_t status, uint16_t length, const uint8_t* data) override;
  void sysex(uint16_t length, const uint8_t* data) override;
  void progress(int16_t percent) override;

  int32_t lastpacedms = 0;     // song time of the last paced system-exclusive message
  int32_t lastpacedticks = 0;  // and its tick
  bool errorsaid = false;      // the play's error was reported

 protected:
  // The pacing's wait. A test counts the waits here instead of sleeping them.
  virtual void waitms(unsigned ms);

 private:
  void pace(int32_t capms);
  void say(const char* text);
};

// XG System On for any device number: 43 1n 4C 00 00 7E 00 F7, the bytes after the F0.
bool isxgreset(uint16_t length, const uint8_t* data);

// Plays the named init file into the port, showing its progress and the labels. A file that
// cannot be opened or is not a MIDI file is said in one line on stderr and not played.
void playinitfile(const char* name);
