/*
 * Turns a port list into lines that each show the link text joining a port. seqlines asks jointext
 * once per direction; jointext narrows the list to that side's names, and nametext picks the text.
 * A port's in= and out= texts can differ, as each is matched among its own side's names.
 */
#include "platform/links/seq/seqports.h"

#include <cstdint>

#include "platform/links/seq/portmatch.h"

namespace platform {
namespace {

struct Side {
  std::vector<std::string> names;
  std::vector<size_t> at;  // each port's index in names, or names' size when not on this side
};

Side side(const std::vector<SeqPort>& ports, bool source) {
  Side s;
  for (const SeqPort& p : ports) {
    bool on = source ? p.source : p.destination;
    // SIZE_MAX marks a port off this side; jointext returns before using it.
    s.at.push_back(on ? s.names.size() : SIZE_MAX);
    if (on) s.names.push_back(p.name);
  }
  return s;
}

}  // namespace

std::string jointext(const std::vector<SeqPort>& ports, size_t i, bool source) {
  const SeqPort& p = ports[i];
  if (!(source ? p.source : p.destination)) return "";
  Side s = side(ports, source);
  std::vector<std::string> forms;
  if (!p.shortname.empty()) forms.push_back(p.shortname);
  forms.push_back(p.name);
  return nametext(s.names, s.at[i], forms);
}

std::vector<std::string> seqlines(const std::vector<SeqPort>& ports, bool jack) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < ports.size(); i++) {
    const SeqPort& p = ports[i];
    // Own ports get no line but stay in the list, so jointext still matches against their names.
    if (p.own || (!p.source && !p.destination)) continue;
    std::string parts;
    if (std::string t = jointext(ports, i, true); !t.empty()) parts += ",in=" + t;
    if (std::string t = jointext(ports, i, false); !t.empty()) parts += ",out=" + t;
    // parts starts with a comma: ",in=X" gives "seq:jack,in=X", or "seq:in=X" with the comma cut.
    std::string text = parts.empty() ? "(no name text joins it)"
                                     : std::string(jack ? "seq:jack" : "seq:") +
                                           parts.substr(jack ? 0 : 1);
    const char* dir = p.source && p.destination ? "both" : p.source ? "in" : "out";
    lines.push_back("  " + p.name + "  " + dir + "  " + text);
  }
  return lines;
}

void keepnoports() {
  keepnoalsaports();
  keepnojackports();
}

}  // namespace platform
