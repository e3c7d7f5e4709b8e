// The console's terminal side: the keys a user types reach the machine's keyboard from the
// terminal (raw mode while the console is started, escape sequences decoded to PC scan
// codes) or from stdin when it is a pipe or a file (for scripts: printf '\033' | keyrelay).
// SIGINT, SIGTERM and SIGHUP arrive as Esc, so they end a run the way the key does; the
// terminal is put back as it was at exit, on those signals and on a crash.
#pragma once

#include <cstdint>

namespace platform::console {

// Takes keys from stdin for the machine in use and installs the signal handling. Does
// nothing when that machine's console is already started.
void start();
// Puts the terminal back and stops reading stdin. Also runs at exit.
void stop();

// Queues a key code (or 0 and a scan code, as two calls) as if typed.
void pushkey(uint8_t code);

}  // namespace platform::console
