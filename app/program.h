// The program object: everything the program keeps from start to exit, in one place, so that
// a test can put a fresh one in place (ScopedProgram), as ScopedMachine does for the machine.
// Channels are 0-15 here, 1-16 wherever a user types or reads them.
#pragma once

#include <cstdint>
#include <memory>

#include "app/recording.h"
#include "base/midisetup.h"
#include "base/midistd.h"
#include "ports/midiport.h"
#include "ports/portsettings.h"

class Screen;

struct Program {
  int16_t midispec = GM;
  bool sendgm = false, sendgs = false, sendxg = false;  // send that reset at the run's start

  // Voices: 0-127 each, sent on the wire as their low 8 bits.
  int16_t msbank[16] = {};
  int16_t lsbank[16] = {};
  int16_t program[16] = {};

  bool chanenable[16] = {};  // channel messages on the channel are shown and echoed

  // Note state, cleared at the start of every run.
  int16_t pitchbend[16] = {};        // -8192..8191, 0 = centre
  uint8_t notevel[16][128] = {};     // velocity of each sounding note, 0 = silent
  int16_t notebend[16][128] = {};    // the bend the note is drawn with

  const char* cfgname = nullptr;   // -cfg file: read at start, written at exit
  const char* initname = nullptr;  // the init file, the first argument that is not an option
  std::unique_ptr<MidiPort> thePort;
  std::unique_ptr<Recording> recording;  // KEYRELAY_RECORD: what the port is sent, with its time
  MidiSetup initsetup;  // the init file's messages as they were sent, notes and voices aside
  MidiSetup setup;      // the set-up as last handed to the links (app/setup.h)

  int16_t keylayout = 1;    // 0 bars, 1 piano keyboards (until the settings say otherwise)
  int16_t curchannel = -1;  // channel selected for stepping, 0-15, or -1 for none
  const Screen* screen = nullptr;  // the screen up (app/draw.h); null: the graphics one
  // The newest messages, oldest first, for the text screen's log rows: a line of the
  // program's own, or a message kept as it came, put in words only when the rows show it (the
  // graphics screen never does, and a stream of notes then costs no formatting).
  static constexpr int kLogLines = 6, kLogWidth = 80;
  struct LogEntry {
    char line[kLogWidth + 1] = {};  // the words, once made
    bool worded = true;             // line holds them
    int16_t status = 0;
    uint8_t data[2] = {};           // as many as the words use
    uint16_t length = 0;
  };
  LogEntry messagelog[kLogLines];
  uint16_t pushedkey = 0;   // the key getkey gives next, 0 for none
  bool pageup = false;      // a page (the ports page) is over the monitor: nothing else draws

  PortSettings ports;  // what detection found; in use while this program is
};

// The program in use: the program's own, or a test's.
Program& kr();

// Puts a fresh program in place for its lifetime, with its port settings in use, and the
// previous one back after.
class ScopedProgram {
 public:
  ScopedProgram();
  ~ScopedProgram();
  ScopedProgram(const ScopedProgram&) = delete;
  ScopedProgram& operator=(const ScopedProgram&) = delete;
  Program& operator*() { return p_; }
  Program* operator->() { return &p_; }

 private:
  Program p_;
  Program* prev_;
  PortSettings* prevports_;
};

// The one path by which the program sends MIDI: to the program's port. Returns the count the
// port took; 0 without a port, bytes or count.
uint16_t portwrite(const uint8_t* bytes, uint16_t count);
