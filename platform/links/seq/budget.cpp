#include "platform/links/seq/budget.h"

#include <algorithm>

namespace platform {

size_t CycleBudget::room(size_t buffer) {
  return buffer > kBufferHeader ? std::min(kRtRoom, buffer - kBufferHeader) : 0;
}

CycleBudget::Hold CycleBudget::hold(const uint8_t* p, size_t n, size_t buffer) {
  if (kEventCost + n > room(buffer)) return Hold::toolong;
  return held_.put(p, n) ? Hold::held : Hold::full;
}

void CycleBudget::restart(uint32_t cycle) {
  cycle_ = cycle;
  sentnow_ = sentbefore_ = 0;
}

bool CycleBudget::fits(size_t n, uint32_t cycle, size_t buffer) {
  size_t cost = kEventCost + n;
  // What went in before the cycle last seen began is out by now; what went in since may still
  // wait for the next one.
  if (cycle != cycle_) {
    sentbefore_ = cycle - cycle_ == 1 ? sentnow_ : 0;
    sentnow_ = 0;
    cycle_ = cycle;
  }
  if (sentbefore_ + sentnow_ + cost > room(buffer)) return false;
  sentnow_ += cost;
  return true;
}

}  // namespace platform
