#include "platform/machine/keyboard.h"

#include "platform/machine/machine.h"
#include "platform/machine/pacer.h"

namespace {

// A key test that finds nothing is charged like a status read that finds nothing, so a run
// that only waits for keys sleeps in poll() instead of spinning.
constexpr unsigned kKeyTestUs = 1;

}  // namespace

int kbhit() {
  platform::Keyboard& k = platform::machine().keyboard;
  if (k.waiting()) return 1;
  platform::emptypoll(kKeyTestUs);
  return k.waiting() ? 1 : 0;
}

int getch() {
  platform::Keyboard& k = platform::machine().keyboard;
  while (!k.waiting()) platform::waitevents(1000);
  return k.pop();
}
