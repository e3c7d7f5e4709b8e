// The console's terminal side: the keys a user types reach the machine's keyboard from the
// terminal (raw mode while the console is started, escape sequences decoded to PC scan
// codes) or from stdin when it is a pipe or a file (for scripts: printf '\033' | keyrelay).
// SIGINT, SIGTERM and SIGHUP arrive as Esc, so they end a run the way the key does; the
// terminal is put back as it was at exit, on those signals and on a crash. SIGWINCH, a new
// window size, reaches the display through the same path. A run started in the background of
// a shell leaves the terminal alone: no raw mode, no keys read from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::console {

// Takes keys from stdin for the machine in use and installs the signal handling. Does
// nothing when that machine's console is already started.
void start();
// Puts the terminal back and stops reading stdin. Also runs at exit.
void stop();

// Queues a key code (or 0 and a scan code, as two calls) as if typed.
void pushkey(uint8_t code);

// Bytes that put the terminal's screen back (leave the alternate screen, show the cursor),
// written to stdout whenever the terminal is put back: at exit, on a second end signal and
// after a crash. Copied, at most 256 bytes; null or empty forgets them.
void setscreenreset(const char* bytes);

// Called on the program's thread after the terminal's window changed size (SIGWINCH), for the
// console of the machine in use while it is started; an empty function removes it.
void setresizehook(std::function<void()> hook);

// True when fd is the process's controlling terminal and the process is not in its foreground
// (started with & in a shell): such a run must not change or write to the terminal, which
// would stop it with SIGTTOU or SIGTTIN.
bool background(int fd);

// While the display holds the terminal, what anything writes to stderr (the program, the links,
// libraries) is caught rather than written over its picture: it goes into a pipe whose read
// end this returns (-1 when stderr cannot be caught, and then it is not). readstderr takes what
// came and hands each line to show; releasestderr gives stderr back and writes there, in order,
// what came meanwhile (written through at once when stderr is no terminal). The console also
// releases it wherever it puts the terminal back: at exit, on a second end signal, on a crash.
int holdstderr();
void readstderr(const std::function<void(const std::string& line)>& show);
void releasestderr();

}  // namespace platform::console
