// A channel's voice: sending its bank select and program change, its name under the standard
// in force, and stepping it through the banks or drum kits that standard names.
#pragma once

#include <cstdint>

void sendvoice(int16_t channel);
void sendvoices();  // channels 0 to 15, in order

// The name of the channel's bank and program under midispec (GM names where GS or XG has
// none); null for a channel outside 0-15.
const char* channelname(int16_t channel);

// Moves the channel to the next (direction +1) or previous (-1) variation bank, or drum kit on
// channel 10, that GS or XG names, wrapping around; 0 counts as named. When one is found it is
// sent and the label redrawn. Under GM nothing happens.
void stepvoice(int16_t channel, int16_t direction);
