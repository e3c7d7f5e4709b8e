/*
 * Sends and receives MIDI by polling a Sound Blaster DSP, one command or byte at a time. Each
 * access adds a register offset to the base in the shared settings, which detection must fill in
 * before its first reset. A reset also ends MIDI input, so the settings remember whether input was
 * on and a write that had to reset can turn it on again.
 */
#include "ports/sbmidiport.h"

#include <cstdio>
#include <new>

#include "platform/hw/pcenv.h"
#include "platform/hw/sbdspregs.h"
#include "platform/machine/machine.h"
#include "ports/portsettings.h"

namespace {

namespace sb = platform::sb;
constexpr uint16_t kReset = sb::Reset;
constexpr uint16_t kReadData = sb::ReadData;
constexpr uint16_t kWrite = sb::Write;
constexpr uint16_t kReadStatus = sb::ReadStatus;
constexpr uint8_t kBusy = sb::WriteBusy;
constexpr uint8_t kReady = sb::DataReady;
constexpr uint8_t kResetAnswer = sb::ResetAnswer;
constexpr uint8_t kMidiReadPoll = sb::Cmd::MidiReadPoll;
constexpr uint8_t kMidiWrite = sb::Cmd::MidiWrite;
constexpr unsigned kReadWait = 512;   // status reads
constexpr unsigned kWriteWait = 4095;

int16_t dspread() {
  const SbMidiSettings& sbmidi = portsettings().sbmidi;
  for (unsigned i = 0; i < kReadWait; i++)
    if (inb(uint16_t(sbmidi.base + kReadStatus)) & kReady)
      return inb(uint16_t(sbmidi.base + kReadData));
  return -1;
}

// The same port gives the busy flag when read and takes the byte when written; after 4095 busy
// reads the byte is given up.
int16_t dspwrite(uint8_t byte) {
  const SbMidiSettings& sbmidi = portsettings().sbmidi;
  for (unsigned i = 0; i < kWriteWait; i++) {
    if (!(inb(uint16_t(sbmidi.base + kWrite)) & kBusy)) {
      outb(uint16_t(sbmidi.base + kWrite), byte);
      return 1;
    }
  }
  return 0;
}

int16_t dspreset() {
  SbMidiSettings& sbmidi = portsettings().sbmidi;
  sbmidi.midiin = 0;
  outb(uint16_t(sbmidi.base + kReset), 1);
  // The DSP wants the line up for a few microseconds: a short counted pause.
  volatile uint8_t c = 0;
  for (int i = 0; i < 256; i++) c = uint8_t(c - 1);
  outb(uint16_t(sbmidi.base + kReset), 0);
  // Only the first byte back counts. A timeout gives -1, which no byte value equals, so it fails
  // too.
  return dspread() == kResetAnswer;
}

}  // namespace

int16_t SbMidiPort::reset() { return dspreset(); }

void SbMidiPort::open() { portsettings().sbmidi.midiin = putbyte(kMidiReadPoll) ? 1 : 0; }

void SbMidiPort::close() { reset(); }

uint16_t SbMidiPort::read(uint8_t* buf, uint16_t n) {
  uint16_t count = 0;
  // Ends at the first wait that runs out, so with nothing arriving a call costs 512 status reads
  // and returns 0.
  while (count < n) {
    int16_t b = getbyte();
    if (b < 0) break;
    buf[count++] = uint8_t(b);
  }
  return count;
}

uint16_t SbMidiPort::write(const uint8_t* bytes, uint16_t n) {
  uint16_t count = 0;
  // Each MIDI byte needs its own command first, so a three-byte note on is six DSP writes. A
  // refused command ends the loop with no byte owed to the DSP.
  while (count < n && putbyte(kMidiWrite)) {
    if (!putbyte(bytes[count])) {
      // The DSP waits for the byte after its write command and would send the next command
      // as MIDI: only a reset ends that wait. MIDI input goes back on if it was on.
      bool input = portsettings().sbmidi.midiin;
      // The reset clears midiin, hence the copy taken before it.
      reset();
      if (input) open();
      break;
    }
    count++;
  }
  return count;
}

PortName SbMidiPort::name() const {
  PortName n;
  n.base = portsettings().sbmidi.base;
  std::snprintf(n.text, sizeof n.text, "Sound Blaster at %X", n.base);
  return n;
}

int16_t SbMidiPort::getbyte() { return dspread(); }

int16_t SbMidiPort::putbyte(uint8_t byte) { return dspwrite(byte); }

std::unique_ptr<MidiPort> sbmididetect() {
  SbMidiSettings& sbmidi = portsettings().sbmidi;
  if (!platform::pcenv::blasterset()) return nullptr;
  platform::pcenv::blasterbase(sbmidi.base);
  if (!dspreset()) return nullptr;
  return std::unique_ptr<MidiPort>(new (std::nothrow) SbMidiPort);
}
