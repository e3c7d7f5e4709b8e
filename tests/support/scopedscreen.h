// theScreen as the program starts with it (no memory, no mode), for a scope and after it, so
// that no test draws into the video memory of another test's machine.
#pragma once

#include "graph/display.h"

class ScopedScreen {
 public:
  ScopedScreen() { theScreen = ScreenSurface(); }
  ~ScopedScreen() { theScreen = ScreenSurface(); }
  ScopedScreen(const ScopedScreen&) = delete;
  ScopedScreen& operator=(const ScopedScreen&) = delete;
};
