#include "platform/links/openlink.h"

#include "platform/links/linkkinds.h"
#include "platform/links/linkspec.h"

namespace platform {

std::unique_ptr<MidiLink> openlink(const std::string& text, std::string& why) {
  LinkSpec spec;
  if (!parselink(text, spec, why)) return nullptr;
  return spec.kind->open(spec, why);
}

}  // namespace platform
