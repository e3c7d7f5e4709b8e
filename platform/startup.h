#pragma once

// Brings up the emulated PC for a run of the program: the console keyboard and signals, the
// configured MIDI devices and the display. Tests build the pieces they need themselves.
void machinestart();
