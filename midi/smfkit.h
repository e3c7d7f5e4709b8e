// smfkit, the Standard MIDI File library: the one header a user includes.
//
//   ByteStream  buffered random-access bytes over a file or memory (midi/bytestream.h)
//   MidiFile    reads a file into one virtual call per event (midi/midifile.h)
#pragma once

#include "midi/bytestream.h"
#include "midi/midifile.h"
