#include "app/echo.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/chanstate.h"
#include "app/entry.h"
#include "app/initloader.h"
#include "app/layout.h"
#include "app/voicecmd.h"
#include "graph/display.h"

const uint8_t gmreset[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const uint8_t gsreset[11] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const uint8_t xgreset[9] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

uint16_t portwrite(const uint8_t* bytes, uint16_t count) {
  if (!thePort || !bytes || count == 0) return 0;
  return thePort->write(bytes, count);
}

void setnote(int16_t channel, int16_t note, int16_t velocity, int16_t bend) {
  uint8_t& vel = notevel[channel][note];
  int16_t& nb = notebend[channel][note];
  if (vel) {
    drawnote(channel, note, 0, nb);
    vel = 0;
    nb = 0;
  }
  if (velocity == 0) return;
  drawnote(channel, note, velocity, bend);
  vel = uint8_t(velocity);
  nb = bend;
}

int16_t EchoMonitor::nextbyte() {
  int16_t b = MidiInParser::nextbyte();
  if (b >= 0) return b;
  for (;;) {
    uint8_t byte;
    if (thePort->read(&byte, 1)) return byte;
    if (quit()) return -1;
  }
}

void EchoMonitor::idle() { heartbeat(); }

void EchoMonitor::onmessage(int16_t st, uint8_t* data, uint16_t length) {
  if (st < 0xF0 && !chanenable[st & 0x0F]) return;
  if (st == 0xF8 || st == 0xFE) {
    idle();
    return;
  }
  int16_t ch = st & 0x0F;
  // A message may come with fewer data bytes than its kind uses (its status was followed at
  // once by the next one): it is echoed as it came and only the bytes it has are looked at.
  switch (st < 0xF0 ? st & 0xF0 : st) {
    case 0x80:
      if (length >= 2) data[1] = 0;  // the echoed note off carries velocity 0
      if (length >= 1) setnote(ch, data[0], 0, pitchbend[ch]);
      break;
    case 0x90:
      if (length >= 2) setnote(ch, data[0], data[1], pitchbend[ch]);
      break;
    case 0xB0:
      if (length >= 1 && (data[0] == 0 || data[0] == 32)) return;  // bank selects are not echoed
      break;
    case 0xC0:
      if (length >= 1 && !initname) {
        program[ch] = data[0];
        drawlabel(ch);
      }
      break;
    case 0xE0:
      if (length >= 2) {
        pitchbend[ch] = int16_t(data[0] + 128 * data[1] - 8192);
        for (int16_t n = 0; n < 128; n++)
          if (notevel[ch][n]) setnote(ch, n, notevel[ch][n], pitchbend[ch]);
      }
      break;
  }
  if (st < 0xF0) {
    uint8_t status = uint8_t(st);
    portwrite(&status, 1);
    if (length > 0) portwrite(data, length);
  }
}

int16_t echorun() {
  thePort->reset();
  std::memset(notebend, 0, sizeof notebend);
  std::memset(notevel, 0, sizeof notevel);
  std::memset(pitchbend, 0, sizeof pitchbend);

  if (sendgm) {
    portwrite(gmreset, sizeof gmreset);
    midispec = GM;
  }
  if (sendgs) {
    portwrite(gsreset, sizeof gsreset);
    midispec = GS;
  }
  if (sendxg) {
    portwrite(xgreset, sizeof xgreset);
    msbank[9] = 127;
    midispec = XG;
  }
  if (initname) {
    playinitfile(initname);
    theScreen.fillall(0);  // the loader's progress text and labels
  }

  setlayout(keylayout);
  sendvoices();
  drawlabels();
  std::fputc(7, stdout);
  std::fflush(stdout);

  thePort->open();
  auto mon = std::make_unique<EchoMonitor>();
  mon->flags |= MidiInParser::allmessages;
  mon->run();
  thePort->close();
  return 0;
}
