// MIDI through a PC serial port's 8250-compatible UART, polled.
#pragma once

#include <memory>

#include "ports/midiport.h"

// The serial port's settings, kept with the others in PortSettings (ports/portsettings.h).
struct SerialMidiSettings {
  uint16_t index = 0;     // 0-3 for COM1-COM4
  uint16_t base = 0x3F8;  // from the BIOS table
  uint16_t divisor = 3;   // 115200 / 3 = 38400 bit/s
};

class SerialMidiPort : public MidiPort {
 public:
  ~SerialMidiPort() override = default;
  int16_t reset() override;
  void open() override;
  void close() override;
  uint16_t read(uint8_t* buf, uint16_t n) override;
  uint16_t write(const uint8_t* bytes, uint16_t n) override;
  PortName name() const override;
  // A received byte, or -1 at once when none is waiting.
  int16_t getbyte();
  // Sends one byte once the transmitter is free; false when it stayed busy.
  int16_t putbyte(uint8_t byte);
};

// Programs the UART of COM index + 1; false for an index outside 0-3 or a port the BIOS does
// not list.
int16_t uartinit(uint16_t index);

// The detection step: only when COM names a port 1-4 that is there.
std::unique_ptr<MidiPort> serialdetect();
