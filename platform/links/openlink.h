// Opens the link a description names (see linkspec.h).
#pragma once

#include <memory>
#include <string>

#include "platform/links/midilink.h"

namespace platform {

// No link for "none", and no link with the reason in why when the description is wrong or
// the link cannot be opened. With songsynth, a song plays into the synthesiser in the process
// as out=synth asks (when KEYRELAY_AUDIO is not none), so a demo is heard.
std::unique_ptr<MidiLink> openlink(const std::string& text, std::string& why,
                                   bool songsynth = false);

// True when an ALSA sequencer could be reached, checked without printing anything: the
// default link is the sequencer only where there is one.
bool seqreachable();
// True when a JACK server could be reached, checked the same way.
bool jackreachable();

}  // namespace platform
