// The kinds of link, one row each, in the order descriptions are matched and `keyrelay --list`
// shows them: the text that names the kind, its options, how a description of it is read, how
// it opens, how the ports it could join are listed, and what it is in a musician's words. A new
// kind of link is a row here and a room of its own.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/links/linkspec.h"
#include "platform/links/midilink.h"

namespace platform {

// Where a list looks: a test puts a /dev of its own in place.
struct PortRoots {
  std::string dev = "/dev";
};

struct LinkKind {
  const char* name;         // what the description begins with: "seq"
  const char* syntax;       // the description's form: "seq[:jack][,in=NAME][,out=NAME]"
  const char* description;  // what it joins, for --help and --list
  // Reads what follows "name:" into spec; false with the reason in why.
  bool (*parse)(const std::string& options, LinkSpec& spec, std::string& why);
  // Opens the link; null with the reason in why, or null and no reason for no link at all.
  std::unique_ptr<MidiLink> (*open)(const LinkSpec& spec, std::string& why);
  // Prints its section of `keyrelay --list`; null for a kind with no ports to list.
  void (*list)(std::FILE* to, const PortRoots& roots);
};

// The rows, each from its own room.
extern const LinkKind seqkind, ttykind, fifokind, songkind, nonekind;

// Every kind, in order.
const std::vector<const LinkKind*>& linkkinds();

}  // namespace platform
