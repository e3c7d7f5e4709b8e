#include "platform/links/seq/handoff.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

void poke(int efd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(efd, &one, sizeof one);
}

Handoff::Handoff() : efd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Handoff::~Handoff() {
  if (efd_ >= 0) ::close(efd_);
}

void Handoff::put(const uint8_t* p, size_t n) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (waiting_.size() + n <= kMax)
      waiting_.insert(waiting_.end(), p, p + n);
    else
      overflow_ = true;
  }
  poke(efd_);
}

void Handoff::clear() {
  uint64_t n;
  [[maybe_unused]] ssize_t r = ::read(efd_, &n, sizeof n);
}

}  // namespace platform
