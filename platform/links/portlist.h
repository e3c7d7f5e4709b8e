// keyrelay --list: every port a link could join, by kind of link, each with the text that
// joins it, and a line for each kind that is not there.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/links/linkkinds.h"

namespace platform {

// The section of each kind of link that has ports to list, in the table's order: the ALSA
// sequencer's and JACK's, the serial lines'.
void printports(std::FILE* to, const PortRoots& roots = {});

// The sections of the sequencer's kind (the ALSA sequencer's, then JACK's) and of the tty's.
void listseq(std::FILE* to, const PortRoots& roots);
void listserial(std::FILE* to, const PortRoots& roots);

// The serial lines' section: USB serial and USB MIDI class devices under dev, with the
// stable names of dev/serial/by-id.
std::vector<std::string> seriallines(const std::string& dev);

}  // namespace platform
