// keyrelay --list: every port a link could join, by kind of link, each with the text that
// joins it, and a line for each kind that is not there.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Where the list looks: a test puts a /dev of its own in place.
struct PortRoots {
  std::string dev = "/dev";
};

// The ALSA sequencer's, JACK's and the serial lines' sections, in that order.
void printports(std::FILE* to, const PortRoots& roots = {});

// The serial lines' section: USB serial and USB MIDI class devices under dev, with the
// stable names of dev/serial/by-id.
std::vector<std::string> seriallines(const std::string& dev);

}  // namespace platform
