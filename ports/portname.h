// The port in use as a user names it, for the display's status line.
#pragma once

#include "ports/midiport.h"

PortName portname(const MidiPort& port);
