// A channel's voice: sending its bank select and program change, and stepping it through the
// banks or drum kits the standard in force names (its name: app/channelname.h).
#pragma once

#include <cstdint>

void sendvoice(int16_t channel);
void sendvoices();  // channels 0 to 15, in order

// Moves the channel to the next (direction +1) or previous (-1) variation bank, or drum kit on
// channel 10, that GS or XG names, wrapping around; 0 counts as named. When one is found it is
// sent and the label redrawn. Under GM nothing happens.
void stepvoice(int16_t channel, int16_t direction);
