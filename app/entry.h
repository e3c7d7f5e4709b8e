// The program entry: command line, run order and exit code.
#pragma once

#include <memory>

#include "ports/midiport.h"

extern const char* cfgname;   // -cfg file: read at start, written at exit
extern const char* initname;  // the init file, the first argument that is not an option
extern std::unique_ptr<MidiPort> thePort;

int keyrelaymain(int argc, char** argv);
