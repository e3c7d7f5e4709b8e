#include "midi/midifile.h"

#include <cstdlib>

#include "base/krassert.h"

const char* smfkitbanner() {
  return "smfkit 1.0, Standard MIDI File library, by the keyrelay developers, built " __DATE__;
}

MidiFile::MidiFile(const char* name, FILE* f, uint8_t mode) : ByteStream(name, f, mode) {}

MidiFile::MidiFile(uint8_t* block, uint32_t len, uint8_t ownblock)
    : ByteStream(block, len, ownblock) {}

MidiFile::~MidiFile() { std::free(joinbuf); }

void MidiFile::setchannel(int16_t channel) {
  KR_ASSERT(channel >= -1 && channel <= 15);
  trackchannel = channel;
}

// A subclass that handles controllers sees the sensitivity as the three control changes it was
// read from.
void MidiFile::pitchbendrange(int16_t channel, int16_t semitones) {
  rpnmsb(channel, 0);
  deltatime(0);
  rpnlsb(channel, 0);
  deltatime(0);
  dataentry(channel, semitones);
}

void MidiFile::largepause(uint32_t) { warning("Unrealistic large pause found"); }
