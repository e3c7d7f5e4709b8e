#include "app/voicecmd.h"

#include "app/program.h"

void sendvoice(int16_t channel) {
  const Program& p = kr();
  uint8_t c = uint8_t(channel);
  // Full status bytes each time: no running status in what the program sends itself.
  const uint8_t msg[8] = {uint8_t(0xB0 + c), 0x00, uint8_t(p.msbank[channel]),
                          uint8_t(0xB0 + c), 0x20, uint8_t(p.lsbank[channel]),
                          uint8_t(0xC0 + c), uint8_t(p.program[channel])};
  portwrite(msg, sizeof msg);
}

void sendvoices() {
  for (int16_t c = 0; c < 16; c++) sendvoice(c);
}
