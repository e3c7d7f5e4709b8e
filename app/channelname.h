// The voice name a channel shows: its bank and program under the standard in force.
#pragma once

#include <cstdint>

// The name of the channel's bank and program under midispec (GM names where GS or XG has
// none); null for a channel outside 0-15.
const char* channelname(int16_t channel);
