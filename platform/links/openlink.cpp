/*
 * Reads a description, opens its kind of link and, where asked, wraps the result with the
 * synthesiser.
 */
#include "platform/links/openlink.h"

#include "platform/links/linkkinds.h"
#include "platform/links/linkspec.h"
#include "platform/links/synth/synthlink.h"

namespace platform {

std::unique_ptr<MidiLink> openlink(const std::string& text, std::string& why, bool songsynth) {
  LinkSpec spec;
  if (!parselink(text, spec, why)) return nullptr;
  auto link = spec.kind->open(spec, why);
  // Nothing is wrapped without a link, so none:out=synth still gives null.
  if (!link) return link;
  if (spec.synth) return withsynth(std::move(link), spec, false);
  if (songsynth && spec.kind == &songkind) return withsynth(std::move(link), spec, true);
  return link;
}

}  // namespace platform
