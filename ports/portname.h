// The port in use as a user names it, for the display's status line.
#pragma once

#include <cstdint>

#include "ports/midiport.h"

struct PortName {
  char text[32] = {};  // "MPU-401 at 330", "Sound Blaster at 220", "COM1 at 3F8", "no MIDI port"
  uint16_t base = 0;   // the I/O base of its device; 0 for the null port
};

// From the port's kind and the settings its detection left (ports/portsettings.h).
PortName portname(const MidiPort& port);
