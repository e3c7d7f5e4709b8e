#include "app/voicecmd.h"

#include "app/draw.h"
#include "app/program.h"
#include "app/setup.h"
#include "base/krassert.h"
#include "voices/voicename.h"

void sendvoice(int16_t channel) {
  const Program& p = kr();
  uint8_t c = uint8_t(channel);
  // Full status bytes each time: no running status in what the program sends itself.
  const uint8_t msg[8] = {uint8_t(0xB0 + c),
                          0x00,
                          uint8_t(p.msbank[channel]),
                          uint8_t(0xB0 + c),
                          0x20,
                          uint8_t(p.lsbank[channel]),
                          uint8_t(0xC0 + c),
                          uint8_t(p.program[channel])};
  portwrite(msg, sizeof msg);
}

void sendvoices() {
  for (int16_t c = 0; c < 16; c++) sendvoice(c);
}

void stepvoice(int16_t channel, int16_t direction) {
  KR_ASSERT(channel >= 0 && channel <= 15);
  KR_ASSERT(direction == 1 || direction == -1);
  Program& p = kr();
  const char* (*lookup)(int16_t, int16_t, int16_t, int16_t);
  if (p.midispec == GS)
    lookup = gsvoicename;
  else if (p.midispec == XG)
    lookup = xgvoicename;
  else
    return;  // GM has no variations to step through
  // The lookup's arguments, msb, lsb and program, with the one that steps chosen: drum kits
  // are programs, melodic variations the MSB under GS and the LSB under XG.
  int16_t* arrays[3] = {p.msbank, p.lsbank, p.program};
  int16_t v[3] = {p.msbank[channel], p.lsbank[channel], p.program[channel]};
  int k = channel == 9 ? 2 : p.midispec == GS ? 0 : 1;
  int16_t from = v[k];
  for (int16_t i = 1; i < 128; i++) {
    v[k] = int16_t(((from + i * direction) % 128 + 128) % 128);
    if (v[k] == 0 || lookup(channel, v[0], v[1], v[2])) {
      arrays[k][channel] = v[k];
      sendvoice(channel);
      handsetup();
      drawlabel(channel);
      return;
    }
  }
}
