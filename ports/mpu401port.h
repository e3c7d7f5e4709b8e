// MIDI through an MPU-401 in UART mode: raw bytes both ways through the data port, commands
// and status through the port above it.
#pragma once

#include <memory>

#include "ports/midiport.h"

// The interface's settings, kept with the others in PortSettings (ports/portsettings.h).
struct Mpu401Settings {
  uint16_t data = 0x330;     // MIDI bytes
  uint16_t command = 0x331;  // data + 1: commands written, status read
  uint8_t uartmode = 0;      // the interface acknowledged the UART-mode command
};

class Mpu401Port : public MidiPort {
 public:
  ~Mpu401Port() override = default;
  int16_t reset() override;
  void open() override;
  void close() override;
  uint16_t read(uint8_t* buf, uint16_t n) override;
  uint16_t write(const uint8_t* bytes, uint16_t n) override;
  PortName name() const override;
  // The next input byte, or -1 when none came within the wait.
  virtual int16_t getbyte();
  // Hands one byte to the data port; true when written.
  virtual int16_t putbyte(uint8_t byte);

 private:
  int16_t enteruart();
};

// The detection step: MPU's address, then 0x330, then 0x300; none when nothing answers.
std::unique_ptr<MidiPort> mpu401detect();
