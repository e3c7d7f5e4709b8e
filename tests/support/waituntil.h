// Waiting for a state the program shows: a condition asked again and again until it holds or
// a bound is over, never a fixed sleep.
#pragma once

#include <time.h>

inline long long monotonicms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Whether ok() came true within ms. It is asked at once and then every pollms; a condition
// that costs a program run or a file read wants a longer pollms.
template <class Pred>
bool waituntil(Pred&& ok, int ms, int pollms = 2) {
  const long long end = monotonicms() + ms;
  for (;;) {
    if (ok()) return true;
    if (monotonicms() >= end) return false;
    timespec pause{pollms / 1000, (pollms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
  }
}
