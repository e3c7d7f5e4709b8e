// Links over file descriptors: a serial tty (raw 8N1 at the speed the UART was programmed
// with) and a FIFO or file pair (scripting, captures, tests).
#pragma once

#include <memory>
#include <string>

#include "platform/links/linkspec.h"
#include "platform/links/midilink.h"

namespace platform {

// Each gives no link, and the reason in why, when the link cannot be opened.
std::unique_ptr<MidiLink> openttylink(const LinkSpec& spec, std::string& why);
std::unique_ptr<MidiLink> openfifolink(const LinkSpec& spec, std::string& why);

}  // namespace platform
