/*
 * Takes keys from a one-key pushback slot before the machine's keyboard, and runs the table
 * command a key matches.
 */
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
  // A zero byte announces a scan code, returned in the high byte: 0 then 72 gives 0x4800.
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

int16_t keycommand(std::span<const KeyCommand> table, uint16_t key) {
  if (key == 0) return 0;
  for (const KeyCommand& c : table)
    if (c.run && (key == c.key || (c.also && key == c.also))) return c.run(key);
  return 0;
}

void printkeys(std::FILE* to, std::span<const KeyCommand> table) {
  for (const KeyCommand& c : table) std::fprintf(to, "  %-13s %s\n", c.name, c.help);
}
