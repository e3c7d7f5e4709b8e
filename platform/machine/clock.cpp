/*
 * Time comes from platform::nowus(), scaled to ticks unless the machine holds a count, or compared
 * with a deadline to wait for.
 */
#include "platform/machine/clock.h"

#include <algorithm>

#include "platform/machine/machine.h"
#include "platform/machine/pacer.h"

uint32_t biosticks() {
  if (platform::machine().heldticks >= 0) return uint32_t(platform::machine().heldticks);
  // 1193182 / 65536 ticks a second, in integers: us * 1193182 / (65536 * 10^6).
  return uint32_t(uint64_t(platform::nowus()) * 1193182ULL / 65536000000ULL);
}

void delayms(unsigned n) {
  int64_t deadline = platform::nowus() + int64_t(n) * 1000;
  // The time is read again after each wait, so one that returns early does not shorten the delay.
  for (int64_t now = platform::nowus(); now < deadline; now = platform::nowus())
    platform::waitevents(std::min<int64_t>(deadline - now, 1000));
}
