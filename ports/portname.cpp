/*
 * Asks the port object itself, so each device words its own name.
 */
#include "ports/portname.h"

PortName portname(const MidiPort& port) { return port.name(); }
