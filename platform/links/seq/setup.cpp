#include "platform/links/seq/setup.h"

namespace platform {

void SetupRecorder::add(const uint8_t* p, size_t n) {
  if (!on_ || n == 0) return;
  if (bytes_.size() + n > kMax) {
    // A set-up cut in the middle would leave a synth half set: what is kept ends whole.
    on_ = false;
    return;
  }
  bytes_.insert(bytes_.end(), p, p + n);
  ends_.push_back(bytes_.size());
}

}  // namespace platform
