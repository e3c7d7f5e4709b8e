/*
 * Checks the channel before indexing the 16-entry arrays, so an unselected channel, -1, gives
 * null.
 */
#include "app/channelname.h"

#include "app/program.h"
#include "voices/voicename.h"

const char* channelname(int16_t channel) {
  if (channel < 0 || channel > 15) return nullptr;
  const Program& p = kr();
  return voicename(channel, p.msbank[channel], p.lsbank[channel], p.program[channel], p.midispec);
}
