// smfkit, the Standard MIDI File library: the one header a user includes.
//
//   ByteStream  buffered random-access bytes over a file or memory (midi/bytestream.h)
//   MidiFile    reads a file into one virtual call per event (midi/midifile.h)
//   TrackPlayer plays all tracks merged in time order (midi/trackplayer.h)
//   MidiWriter  writes a file event by event (midi/midiwriter.h)
//   MidiCopy    copies a file through a writer, remapping or dropping channels (midi/midicopy.h)
//   notename, programname  names for people (midi/names.h)
#pragma once

#include "midi/bytestream.h"
#include "midi/midicopy.h"
#include "midi/midifile.h"
#include "midi/midiwriter.h"
#include "midi/names.h"
#include "midi/trackplayer.h"
