/*
 * Holds one pointer to the settings in use; the set itself stays with its owner.
 */
#include "ports/portsettings.h"

#include "base/krassert.h"

namespace {
constinit PortSettings* current = nullptr;
}  // namespace

PortSettings& portsettings() {
  KR_ASSERT(current != nullptr);
  return *current;
}

PortSettings* useportsettings(PortSettings* s) {
  PortSettings* prev = current;
  current = s;
  return prev;
}
