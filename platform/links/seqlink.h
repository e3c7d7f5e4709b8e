// The sequencer link: the ALSA sequencer or JACK through RtMidi, on virtual ports named
// "keyrelay" or on existing ports chosen by a part of their names.
#pragma once

#include <memory>
#include <string>

#include "platform/links/linkspec.h"
#include "platform/links/midilink.h"

namespace platform {

// True when an ALSA sequencer could be reached, checked without printing anything.
bool seqreachable();

// No link, and the reason in why, when the link cannot be opened.
std::unique_ptr<MidiLink> openseqlink(const LinkSpec& spec, std::string& why);

}  // namespace platform
