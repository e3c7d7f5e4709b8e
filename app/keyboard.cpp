#include "app/keyboard.h"

#include "app/echo.h"
#include "app/layout.h"
#include "app/program.h"
#include "app/textscreen.h"
#include "app/voicecmd.h"
#include "platform/machine/keyboard.h"

namespace {

// Moves the selection and the red label background with it.
void selectchannel(int16_t channel) {
  int16_t old = kr().curchannel;
  kr().curchannel = channel;
  drawlabel(old);  // channels outside 0-15 draw nothing
  drawlabel(channel);
}

}  // namespace

bool keypressed() { return kr().pushedkey != 0 || kbhit(); }

uint16_t getkey() {
  if (uint16_t k = kr().pushedkey) {
    kr().pushedkey = 0;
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
  if (code) kr().pushedkey = code;
}

int16_t keycommand(uint16_t key) {
  Program& p = kr();
  switch (key) {
    case Key::Esc:
      return 1;
    case 'K':
    case 'k':
      setlayout(int16_t(1 - p.keylayout));
      break;
    case 'T':
    case 't':
      showscreen(!p.textscreen);
      break;
    case 'R':
    case 'r':
      resendsetup();
      break;
    case 'P':
    case 'p':
      panic();
      break;
    case Key::Up:
      selectchannel(p.curchannel < 0 ? 15 : int16_t(p.curchannel - 1));
      break;
    case Key::Down:
      selectchannel(p.curchannel == 15 ? -1 : int16_t(p.curchannel + 1));
      break;
    case Key::Left:
    case Key::Right:
      if (p.curchannel >= 0) stepvoice(p.curchannel, key == Key::Right ? 1 : -1);
      break;
    default:
      break;
  }
  return 0;
}
