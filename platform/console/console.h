// The PC console keyboard: a key is waiting / read one key code without echo, where a code of
// 0 announces a second code, the PC scan code of a cursor or function key.
//
// Keys come from the terminal (raw mode while the console is started), from stdin when it is
// a pipe or a file (for scripts: printf '\033' | keyrelay), and from the window. SIGINT,
// SIGTERM and SIGHUP arrive as Esc, so they end a run the way the key does; the terminal is put
// back as it was at exit, on those signals and on a crash.
#pragma once

#include <cstdint>

namespace platform::console {

// Takes keys from stdin and installs the signal handling. Does nothing when already started.
void start();
// Puts the terminal back and stops reading stdin. Also runs at exit.
void stop();

// Queues a key code (or 0 and a scan code, as two calls) as if typed; the window uses this.
void pushkey(uint8_t code);
// Forgets every key not yet read (tests start from an empty keyboard).
void clear();

}  // namespace platform::console

// The PC's console calls. A key test that finds nothing is charged as a status read; getch
// waits, in poll(), until a key comes.
int kbhit();
int getch();
