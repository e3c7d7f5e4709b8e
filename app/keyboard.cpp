#include "app/keyboard.h"

#include "app/echo.h"
#include "app/layout.h"
#include "platform/machine/keyboard.h"

int16_t curchannel = -1;

namespace {
uint16_t pushedkey = 0;

void select(int16_t channel) {
  int16_t old = curchannel;
  curchannel = channel;
  drawlabel(old);  // channels outside 0-15 draw nothing
  drawlabel(channel);
}
}  // namespace

bool keypressed() { return pushedkey != 0 || kbhit(); }

uint16_t getkey() {
  if (uint16_t k = pushedkey) {
    pushedkey = 0;
    return k;
  }
  uint16_t k = uint16_t(getch());
  if (k == 0) k = uint16_t(getch() << 8);
  return k;
}

uint16_t pollkey() { return keypressed() ? getkey() : 0; }

void waitkey(uint16_t code) {
  if (code)
    while (getkey() != code) {
    }
}

void ungetkey(uint16_t code) {
  if (code) pushedkey = code;
}

int16_t EchoMonitor::quit() {
  switch (pollkey()) {
    case Key::Esc:
      return 1;
    case 'K':
    case 'k':
      setlayout(int16_t(1 - keylayout));
      break;
    case Key::Up:
      select(curchannel < 0 ? 15 : curchannel - 1);
      break;
    case Key::Down:
      select(curchannel == 15 ? -1 : curchannel + 1);
      break;
  }
  return 0;
}
