/*
 * Rebuilds p.setup from empty in sending order, resets first, since a reset sent later would undo
 * the banks and programs.
 */
#include "app/setup.h"

#include "app/program.h"
#include "midi/resets.h"
#include "platform/startup.h"

void handsetup() {
  Program& p = kr();
  MidiSetup& s = p.setup;
  s.clear();
  // Indexed by spec, so GM, GS and XG must be 0, 1 and 2.
  const bool resets[3] = {p.sendgm, p.sendgs, p.sendxg};
  for (int16_t spec : {GM, GS, XG})
    if (resets[spec]) s.add(resetmessages[spec].bytes, resetmessages[spec].length);
  for (size_t i = 0; i < p.initsetup.count(); i++) {
    size_t n;
    const uint8_t* m = p.initsetup.message(i, n);
    s.add(m, n);
  }
  // A bank select takes effect at the next program change, so both halves go before it.
  for (uint8_t c = 0; c < 16; c++) {
    const uint8_t msb[2] = {0x00, uint8_t(p.msbank[c])}, lsb[2] = {0x20, uint8_t(p.lsbank[c])};
    const uint8_t program = uint8_t(p.program[c]);
    s.add(uint8_t(0xB0 + c), msb, 2);
    s.add(uint8_t(0xB0 + c), lsb, 2);
    s.add(uint8_t(0xC0 + c), &program, 1);
  }
  setupnow(s);
}
