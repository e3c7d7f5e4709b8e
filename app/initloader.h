#pragma once

// Plays the set-up part of the init file into the port (banks, programs, controllers and
// system-exclusive messages; no notes), showing its progress.
void playinitfile(const char* name);
