#pragma once

#include <memory>

#include "ports/midiport.h"

// Probes the machine's MIDI hardware in a fixed order and returns the first port that answers,
// else a NullPort; none only when not even that could be created.
std::unique_ptr<MidiPort> detectport();
