/*
 * Opens a link from its description: the text before the first colon picks an opener from a table,
 * and the opener gets the whole description along with what follows the colon.
 */
#include "platform/links/midilink.h"

namespace platform {
namespace {

// Leaves why as openlink cleared it, which tells this null from the one for an unknown kind.
std::unique_ptr<MidiLink> opennone(const std::string&, const std::string&, std::string&) {
  return nullptr;
}

using Opener = std::unique_ptr<MidiLink> (*)(const std::string& spec, const std::string& rest,
                                             std::string& why);

// In the order they are matched; the kind is the text before the first ':'.
const struct {
  const char* kind;
  Opener open;
} kinds[] = {
    {"seq", openseqlink},
    {"tty", openttylink},
    {"fifo", openfifolink},
    {"none", opennone},
};

}  // namespace

std::unique_ptr<MidiLink> openlink(const std::string& spec, std::string& why) {
  why.clear();
  size_t colon = spec.find(':');
  std::string kind = spec.substr(0, colon);
  std::string rest = colon == std::string::npos ? "" : spec.substr(colon + 1);
  for (const auto& k : kinds)
    if (kind == k.kind) return k.open(spec, rest, why);
  why = "unknown kind of link (seq, tty, fifo or none)";
  return nullptr;
}

}  // namespace platform
