// Xlib ends the process when its connection to the X server breaks (the client killed, the
// server gone, an SSH tunnel dropped). Under the window that must not happen before the run
// has ended in order, with its note offs and its files: a guarded connection that breaks, or a
// window of it that is destroyed under it, becomes a mark the window reads after each SDL call,
// and Xlib goes back to its caller.
#pragma once

#include <string>

struct _XDisplay;

namespace platform {

// Guards display (SDL's connection) from now on, in place of any earlier one.
void guardx(_XDisplay* display);
// No connection guarded: a break ends the process as Xlib does it.
void unguardx();
// Whether the guarded connection broke; from then on nothing may use it.
bool xbroken();
// Whether a request on the guarded connection named a window that is no more: another program
// destroyed it (xdotool windowclose, a window manager's kill). Xlib's own handler would print
// the error and end the process; here it becomes a mark the window reads.
bool xwindowgone();
// The guarded display's name (":0"), for messages.
const std::string& xname();

}  // namespace platform
