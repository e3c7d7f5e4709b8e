#include "app/initloader.h"

// Playing the file needs the MIDI file player; until it exists an init file changes nothing.
void playinitfile(const char*) {}
