// The millisecond clock of a track: ticks at the tempo in force, kept as whole milliseconds
// and a remainder in 1/timedivisor ms so that rounding never adds up. Integer arithmetic only.
#include <cstdint>

#include "midi/midifile.h"

namespace {
constexpr uint32_t hourseconds = 3600;
}  // namespace

void MidiFile::addticks(uint32_t t, int32_t& ms, int32_t& rest) {
  const uint32_t m = static_cast<uint32_t>(curms), r0 = static_cast<uint32_t>(msrest);
  ms = curms;
  rest = msrest;
  if (t == 0 || timedivisor == 0) return;
  const uint32_t td = static_cast<uint32_t>(timedivisor);
  if (curtempo != tempokey || timedivisor != divkey) {
    tickq = static_cast<uint32_t>(curtempo) / td;
    tickr = static_cast<uint32_t>(curtempo) % td;
    tempokey = curtempo;
    divkey = timedivisor;
    // The first step that the test below finds unrealistic: (t / 1000) * q >= 3600 exactly
    // when t / 1000 reaches 3600 / q rounded up.
    uint64_t big = maxdelta;
    if (tickq) big = (uint64_t{hourseconds} + tickq - 1) / tickq * 1000;
    tickbig = big < maxdelta ? static_cast<uint32_t>(big) : maxdelta;
    if (tickr == 0) tickbig = 0;  // nothing to carry: the step below is all there is
  }
  const uint32_t q = tickq, r = tickr;
  // An hour or more, measured in whole milliseconds per tick (silent when a tick is < 1 ms).
  if (uint64_t{t / 1000} * q >= hourseconds || t >= maxdelta) {
    pauseclock = t;
    largepause(t);
    stopflag = 1;
    ms = static_cast<int32_t>(m + q * t);
    rest = 0;
    return;
  }
  if (r == 0) {
    ms = static_cast<int32_t>(m + q * t);
    return;
  }
  // The remainder summed in 64 bits carries into the milliseconds exactly once.
  const uint64_t total = uint64_t{r0} + uint64_t{r} * t;
  // (A time-code division makes the divisor larger than 2^30: then four of it pass 32 bits.)
  if (total < uint64_t{td} * 4 && total <= UINT32_MAX) {
    // Short steps, the usual case: a carry of a few milliseconds needs no division.
    uint32_t left = static_cast<uint32_t>(total), carry = 0;
    while (left >= td) {
      left -= td;
      carry++;
    }
    ms = static_cast<int32_t>(m + q * t + carry);
    rest = static_cast<int32_t>(left);
    return;
  }
  ms = static_cast<int32_t>(m + q * t + static_cast<uint32_t>(total / td));
  rest = static_cast<int32_t>(total % td);
}

int32_t MidiFile::tickattime(uint32_t ms, uint32_t rest) {
  const uint32_t cm = static_cast<uint32_t>(curms), cr = static_cast<uint32_t>(msrest);
  const uint64_t td = static_cast<uint32_t>(timedivisor);
  const bool forward = cm < ms || (cm == ms && cr <= rest);
  uint64_t dms, drest;
  if (forward) {
    dms = ms - cm;
    if (cr > rest) {
      dms -= 1;
      drest = rest + td - cr;
    } else {
      drest = rest - cr;
    }
  } else {
    dms = cm - ms;
    if (rest > cr) {
      dms -= 1;
      drest = cr + td - rest;
    } else {
      drest = cr - rest;
    }
  }
  // At tempo 0 no later clock value has a tick: the current one stands for all.
  if (curtempo <= 0) return curticks;
  const uint32_t n = static_cast<uint32_t>((dms * td + drest) / static_cast<uint32_t>(curtempo));
  const uint32_t now = static_cast<uint32_t>(curticks);
  return static_cast<int32_t>(forward ? now + n : now - n);
}

// Both conversions divide the larger factor first to stay within 32 bits; without a division
// (or with msperbeat 0) they have no answer and return 0.
uint32_t MidiFile::tickstoms(uint32_t ticks, uint32_t msperbeat) {
  const uint32_t d = static_cast<uint32_t>(int32_t{unitsperbeat_});
  if (d == 0) return 0;
  return ticks > msperbeat ? ticks / d * msperbeat : msperbeat / d * ticks;
}

uint32_t MidiFile::mstoticks(uint32_t ms, uint32_t msperbeat) {
  uint32_t d = static_cast<uint32_t>(int32_t{unitsperbeat_});
  if (d == 0 || msperbeat == 0) return 0;
  while (msperbeat % 2 == 0) {
    if (d % 2 == 0) d /= 2;
    else if (ms % 2 == 0) ms /= 2;
    else break;
    msperbeat /= 2;
  }
  return ms >= 65536 ? ms / msperbeat * d : ms * d / msperbeat;
}
