/*
 * Builds the user's name for a port by testing its class, then takes the address from the settings
 * in use; a port of another class gives base 0.
 */
#include "ports/portname.h"

#include <cstdio>

#include "ports/portsettings.h"

PortName portname(const MidiPort& port) {
  PortName n;
  const PortSettings& s = portsettings();
  if (dynamic_cast<const Mpu401Port*>(&port)) {
    n.base = s.mpu401.data;
    std::snprintf(n.text, sizeof n.text, "MPU-401 at %X", n.base);
  } else if (dynamic_cast<const SbMidiPort*>(&port)) {
    n.base = s.sbmidi.base;
    std::snprintf(n.text, sizeof n.text, "Sound Blaster at %X", n.base);
  } else if (dynamic_cast<const SerialMidiPort*>(&port)) {
    n.base = s.serialmidi.base;
    // The index counts from 0, so index 1 prints as COM2.
    std::snprintf(n.text, sizeof n.text, "COM%u at %X", unsigned(s.serialmidi.index) + 1, n.base);
  } else {
    std::snprintf(n.text, sizeof n.text, "no MIDI port");
  }
  return n;
}
