/*
 * Queues each message as length, time and bytes under a lock, then wakes the reader through an
 * eventfd.
 */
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

void Handoff::put(const uint8_t* p, size_t n, int64_t at) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Heads are not counted; 70000 bytes enter an empty queue, but 10 more are then dropped.
    if (bytes_ + n <= kMax || bytes_ == 0) {
      const uint32_t len = uint32_t(n);
      const uint8_t* l = reinterpret_cast<const uint8_t*>(&len);
      const uint8_t* t = reinterpret_cast<const uint8_t*>(&at);
      waiting_.insert(waiting_.end(), l, l + sizeof len);
      waiting_.insert(waiting_.end(), t, t + sizeof at);
      waiting_.insert(waiting_.end(), p, p + n);
      bytes_ += n;
    } else {
      overflow_ = true;
    }
  }
  // Signalled after a drop too, so drain() gets to report it.
  poke(efd_);
}

bool Handoff::clear() {
  uint64_t n;
  // One read zeroes the count of all pokes; at zero it fails without blocking.
  return ::read(efd_, &n, sizeof n) == ssize_t(sizeof n);
}

}  // namespace platform
