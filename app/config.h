// The run's configuration, read in one place: the command line (-cfg, -ch, -gm, -gs, -xg, the
// init file; --help, --version, --list), the settings file it names, and every environment
// variable (base/environment.h), into the program object and one value the machine is handed.
#pragma once

#include "base/environment.h"

struct Config {
  env::Environment environment;  // read once, at the start
};

// Fills the program object from the command line and the settings file and c from the
// environment: -1 to go on with the run, else the exit code (after --help, --version, --list,
// -h, -v).
int configure(int argc, char** argv, Config& c);
