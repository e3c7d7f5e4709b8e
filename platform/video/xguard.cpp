#include "platform/video/xguard.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace platform {
namespace {

// Process-wide, as Xlib's handlers are: SDL keeps one connection for the whole process.
Display* guarded = nullptr;
bool broken = false, windowgone = false;
std::string name;
XIOErrorHandler previous = nullptr;
XErrorHandler previouserror = nullptr;

// A request on a destroyed window (or on what was drawn in it) fails with one of these.
int onerror(Display* d, XErrorEvent* e) {
  if (d == guarded && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
    windowgone = true;
    return 0;
  }
  return previouserror ? previouserror(d, e) : 0;
}

// Called first: Xlib's own would print "X connection to :N broken" for a break that the
// window reports in its own words.
int onioerror(Display* d) {
  if (d == guarded) {
    broken = true;
    return 0;
  }
  return previous ? previous(d) : 0;
}

// Called next, in place of Xlib's exit: returning leaves the connection marked dead, and
// every later Xlib call on it returns at once.
void onioexit(Display* d, void*) {
  if (d != guarded) std::exit(1);  // a connection no longer guarded ends as Xlib ends it
  broken = true;
}

}  // namespace

void guardx(Display* display) {
  guarded = display;
  broken = false;
  name = DisplayString(display);
  XIOErrorHandler was = XSetIOErrorHandler(onioerror);
  if (was != onioerror) previous = was;
  windowgone = false;
  XErrorHandler waserror = XSetErrorHandler(onerror);
  if (waserror != onerror) previouserror = waserror;
  XSetIOErrorExitHandler(display, onioexit, nullptr);
}

void unguardx() { guarded = nullptr; }

bool xbroken() { return guarded && broken; }

bool xwindowgone() { return guarded && windowgone; }

const std::string& xname() { return name; }

}  // namespace platform
