// Sending a channel's voice: bank select MSB and LSB, then the program change.
#pragma once

#include <cstdint>

void sendvoice(int16_t channel);
void sendvoices();  // channels 0 to 15, in order
