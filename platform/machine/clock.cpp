#include "platform/machine/clock.h"

#include <algorithm>

#include "platform/machine/machine.h"
#include "platform/machine/pacer.h"

namespace {

// 1193182 / 65536 ticks a second, in integers: us * 1193182 / (65536 * 10^6).
constexpr uint64_t kTickHz = 1193182, kTickUnits = 65536000000ULL;

}  // namespace

uint32_t biosticks() {
  if (platform::machine().heldticks >= 0) return uint32_t(platform::machine().heldticks);
  uint64_t ticks = uint64_t(platform::nowus()) * kTickHz / kTickUnits;
  // A program that watches the clock sees its next tick on time, however idle it is.
  platform::pacer().wakeby(int64_t(((ticks + 1) * kTickUnits + kTickHz - 1) / kTickHz));
  return uint32_t(ticks);
}

void delayms(unsigned n) {
  int64_t deadline = platform::nowus() + int64_t(n) * 1000;
  // The time is read again after each wait, so one that returns early does not shorten the delay.
  for (int64_t now = platform::nowus(); now < deadline; now = platform::nowus())
    platform::waitevents(std::min<int64_t>(deadline - now, 1000));
}
