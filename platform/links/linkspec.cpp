/*
 * Splits a link description into a kind and its options, and lets the matching row of the kinds
 * table read the options. parselink resets the spec, takes off a trailing out=synth itself and
 * hands what remains to the row's parse. The none row, defined here too, accepts whatever follows
 * its name and opens to null.
 */
#include "platform/links/linkspec.h"

#include <cstring>

#include "platform/links/linkkinds.h"

namespace platform {
namespace {

bool parsenone(const std::string&, LinkSpec&, std::string&) { return true; }
// Leaves why as parselink cleared it, so null here means no link rather than a failure.
std::unique_ptr<MidiLink> opennone(const LinkSpec&, std::string&) { return nullptr; }

// The names of the kinds, for a description that names none of them: "seq, tty, ... or none".
std::string kindnames() {
  const auto& kinds = linkkinds();
  std::string s;
  for (size_t i = 0; i < kinds.size(); i++)
    s += (i == 0 ? "" : i + 1 == kinds.size() ? " or " : ", ") + std::string(kinds[i]->name);
  return s;
}

}  // namespace

const LinkKind nonekind = {"none", "none", "no MIDI at all: the program runs on its null port",
                           parsenone, opennone, nullptr};

const std::vector<const LinkKind*>& linkkinds() {
  // Only addresses are stored, so the list can be built before the rows themselves are
  // initialised.
  static const std::vector<const LinkKind*> kinds = {&seqkind, &ttykind, &fifokind, &songkind,
                                                     &nonekind};
  return kinds;
}

std::string LinkSpec::kindname() const { return kind ? kind->name : ""; }

bool parselink(const std::string& text, LinkSpec& spec, std::string& why) {
  spec = LinkSpec{};
  spec.text = text;
  why.clear();
  size_t colon = text.find(':');
  std::string name = text.substr(0, colon);
  std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
  // The synthesiser as the output, whatever the kind: ",out=synth" last, or out=synth alone.
  for (const char* tail : {",out=synth", "out=synth"}) {
    const size_t n = std::strlen(tail);
    // in=a,out=synth leaves in=a; without the comma the tail must be all of rest, so in=xout=synth
    // stays whole.
    if (rest.size() >= n && rest.compare(rest.size() - n, n, tail) == 0 &&
        (rest.size() == n || tail[0] == ',')) {
      spec.synth = true;
      rest.resize(rest.size() - n);
      break;
    }
  }
  for (const LinkKind* k : linkkinds()) {
    if (name != k->name) continue;
    spec.kind = k;
    if (spec.synth && rest.empty() && (k == &fifokind || k == &ttykind || k == &songkind)) {
      why = "out=synth needs an input to go with it";
      return false;
    }
    return k->parse(rest, spec, why);
  }
  why = "unknown kind of link (" + kindnames() + ")";
  return false;
}

}  // namespace platform
