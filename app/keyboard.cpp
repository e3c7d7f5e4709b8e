#include "app/keyboard.h"

#include "app/program.h"
#include "platform/machine/keyboard.h"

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
