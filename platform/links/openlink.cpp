#include "platform/links/openlink.h"

#include "platform/links/fdlink.h"
#include "platform/links/linkspec.h"
#include "platform/links/seq/seqlink.h"
#include "platform/links/songlink.h"

namespace platform {

std::unique_ptr<MidiLink> openlink(const std::string& text, std::string& why) {
  LinkSpec spec;
  if (!parselink(text, spec, why)) return nullptr;
  switch (spec.kind) {
    case LinkSpec::Kind::Seq:
      return openseqlink(spec, why);
    case LinkSpec::Kind::Tty:
      return openttylink(spec, why);
    case LinkSpec::Kind::Fifo:
      return openfifolink(spec, why);
    case LinkSpec::Kind::Song:
      return opensonglink(spec, why);
    case LinkSpec::Kind::None:
      break;
  }
  return nullptr;
}

}  // namespace platform
