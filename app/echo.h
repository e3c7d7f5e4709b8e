// The echo run: set the synthesiser up, then read live MIDI from the port until Esc, echoing
// every channel message on an enabled channel and showing notes, pitch-bend and programs.
#pragma once

#include <cstdint>
#include <span>

#include "app/keyboard.h"
#include "app/midiinparser.h"

class EchoMonitor : public MidiInParser {
 public:
  int16_t quit() override;  // the keyboard commands
  int16_t nextbyte() override;
  void idle() override;
  void onmessage(int16_t status, uint8_t* data, uint16_t length) override;
  virtual ~EchoMonitor() = default;
};

int16_t echorun();

// The keys the echo run answers, which --help lists.
std::span<const KeyCommand> echokeys();

// Records one note's velocity and bend and redraws its cell.
void setnote(int16_t channel, int16_t note, int16_t velocity, int16_t bend);

// The set-up again, for a synthesiser that missed it or lost it: the resets the command line
// chose and every channel's voice as it is now. The standard in force stays as it is.
void resendsetup();

// Silence: a note off for every sounding note, then All Sound Off and Reset All Controllers on
// all 16 channels. The note display empties with it.
void panic();
