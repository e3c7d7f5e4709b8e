/*
 * Routes port accesses to devices: attach records a range under a new id, the handle it returns
 * removes that range when reset or destroyed, and each read or write looks its port up among the
 * ranges.
 */
#include "platform/machine/iobus.h"

#include <algorithm>

namespace platform {

IoBus::Handle& IoBus::Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    reset();
    bus_ = other.bus_;
    id_ = other.id_;
    // The source lets go of the range, or its destructor would detach what this handle now holds.
    other.bus_ = nullptr;
  }
  return *this;
}

void IoBus::Handle::reset() {
  if (bus_) bus_->detach(id_);
  bus_ = nullptr;
}

IoBus::Handle IoBus::attach(uint16_t base, uint16_t count, IoDevice& device) {
  // In 32 bits a claim may reach the last port: 0xFFF8 + 8 gives 0x10000, which 16 bits would wrap
  // to 0.
  uint32_t first = base, end = uint32_t(base) + count;
  if (count == 0 || end > 0x10000) return {};
  for (const Range& r : ranges_)
    if (first < r.end && r.first < end) return {};
  unsigned id = nextid_++;
  ranges_.push_back({first, end, &device, id});
  return Handle(this, id);
}

void IoBus::detach(unsigned id) {
  std::erase_if(ranges_, [id](const Range& r) { return r.id == id; });
}

const IoBus::Range* IoBus::find(uint16_t port) const {
  // A machine has a handful of cards: a linear scan beats any index.
  for (const Range& r : ranges_)
    if (port >= r.first && port < r.end) return &r;
  return nullptr;
}

uint8_t IoBus::read(uint16_t port) {
  const Range* r = find(port);
  return r ? r->device->read(uint16_t(port - r->first)) : 0xFF;
}

void IoBus::write(uint16_t port, uint8_t value) {
  if (const Range* r = find(port)) r->device->write(uint16_t(port - r->first), value);
}

}  // namespace platform
