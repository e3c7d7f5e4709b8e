// MIDI through the DSP of a Sound Blaster-compatible card, with its polled MIDI commands.
#pragma once

#include <memory>

#include "ports/midiport.h"

// The card's settings, kept with the others in PortSettings (ports/portsettings.h).
struct SbMidiSettings {
  uint16_t base = 0x220;  // I/O base; BLASTER's A field replaces it
  uint8_t midiin = 0;     // the MIDI input command went out since the last reset
};

class SbMidiPort : public MidiPort {
 public:
  ~SbMidiPort() override = default;
  int16_t reset() override;
  void open() override;
  void close() override;
  uint16_t read(uint8_t* buf, uint16_t n) override;
  uint16_t write(const uint8_t* bytes, uint16_t n) override;
  PortName name() const override;
  // A byte from the DSP, or -1 when none came within the wait.
  virtual int16_t getbyte();
  // A byte to the DSP; true when written.
  virtual int16_t putbyte(uint8_t byte);
};

// The detection step: only when BLASTER is set; none when the DSP does not answer its reset.
std::unique_ptr<MidiPort> sbmididetect();
