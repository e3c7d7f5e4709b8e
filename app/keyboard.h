// The PC keyboard during the echo run. Key codes are 16-bit: a character code (1-255), or a
// cursor or function key's PC scan code shifted left by 8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace Key {
constexpr uint16_t Esc = 0x001B, Up = 0x4800, Down = 0x5000, Left = 0x4B00, Right = 0x4D00;
}

bool keypressed();
uint16_t getkey();   // waits for a key
uint16_t pollkey();  // a key, or 0 when none is waiting; never waits
void waitkey(uint16_t code);
void ungetkey(uint16_t code);

// One key command of a run: its key and another that does the same (k for K, Down for Up: the
// action is told which came), how --help names them, what the command does, and the action,
// whose 1 ends the run. A command without an action is one the program never sees (the
// window's F12), listed for --help.
struct KeyCommand {
  uint16_t key, also;
  const char* name;
  const char* help;
  int16_t (*run)(uint16_t key);
};

// Acts on one key (0 for none) by the table: what its action returns, 0 for a key it lacks.
int16_t keycommand(std::span<const KeyCommand> table, uint16_t key);
// The table as --help shows it: one line a command, its names in a column of their own.
void printkeys(std::FILE* to, std::span<const KeyCommand> table);
