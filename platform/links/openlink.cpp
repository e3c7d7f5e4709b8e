#include "platform/links/openlink.h"

#include "platform/links/linkkinds.h"
#include "platform/links/linkspec.h"
#include "platform/links/synth/synthlink.h"

namespace platform {

std::unique_ptr<MidiLink> openlink(const std::string& text, std::string& why) {
  LinkSpec spec;
  if (!parselink(text, spec, why)) return nullptr;
  auto link = spec.kind->open(spec, why);
  if (link && spec.synth) return withsynth(std::move(link), spec);
  return link;
}

}  // namespace platform
