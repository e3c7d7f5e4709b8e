#include "platform/links/portoffers.h"

#include <unistd.h>

#include "platform/links/openlink.h"
#include "platform/links/portlist.h"
#include "platform/links/seq/follow.h"
#include "platform/links/seq/seqports.h"
#include "platform/links/synth/synth.h"
#include "platform/machine/machine.h"

namespace platform {
namespace {

// The ports of the ALSA sequencer and of JACK, read once a look, and which of the two is there.
struct Sequencers {
  std::vector<SeqPort> alsa, jack;
  bool alsaup = false, jackup = false;
};

// A listing client that cannot open says there is no server: asking jackreachable() first would
// open one more client each look.
Sequencers readsequencers() {
  Sequencers s;
  std::string why;
  s.alsaup = seqreachable() && readalsaports(s.alsa, why, true);
  s.jackup = readjackports(s.jack, why, true);
  return s;
}

// The kind of sequencer a side of nothing joined stays on: the one in use, else the ALSA
// sequencer where there is one, else JACK.
std::string seqkindfor(const LinkSides& cur, const Sequencers& seqs) {
  if (cur.kind == "alsa" || cur.kind == "jack") return cur.kind;
  return seqs.alsaup ? "alsa" : seqs.jackup ? "jack" : "";
}

// cur with one side on a sequencer port (text), the other kept when it is on the same kind
// or is the synthesiser.
LinkSides onseq(const LinkSides& cur, const std::string& kind, bool input,
                const std::string& text) {
  LinkSides s;
  s.kind = kind;
  if (cur.kind == kind) {
    s.in = cur.in;
    s.out = cur.out;
  }
  s.synth = cur.synth;
  if (input) {
    s.in = text;
  } else {
    s.out = text;
    s.synth = false;
  }
  return s;
}

void addseq(std::vector<PortOffer>& offers, const LinkSides& cur, bool jack, bool input,
            const std::vector<SeqPort>& ports) {
  const std::string kind = jack ? "jack" : "alsa";
  std::vector<std::string> names;
  for (const SeqPort& p : ports)
    if (input ? p.source : p.destination) names.push_back(p.name);
  const std::string& part = input ? cur.in : cur.out;
  const std::string joined =
      cur.kind == kind && !part.empty() && !(!input && cur.synth) ? pickport(names, part) : "";
  for (size_t i = 0; i < ports.size(); i++) {
    const SeqPort& p = ports[i];
    if (p.own) continue;
    std::string text = jointext(ports, i, input);
    if (text.empty()) continue;
    PortOffer o;
    o.input = input;
    o.kind = jack ? "JACK" : "ALSA";
    // The whole name where the short one would not tell two ports apart (two keyboards of
    // one make).
    o.name = p.shortname.empty() || text != p.shortname ? p.name : p.shortname;
    o.link = describe(onseq(cur, kind, input, text));
    o.joined = p.name == joined;
    offers.push_back(o);
  }
}

void addserial(std::vector<PortOffer>& offers, const LinkSides& cur, bool input,
               const PortRoots& roots) {
  for (const std::string& line : seriallines(roots.dev)) {
    // "  SHOWN  tty:PATH"
    const size_t at = line.rfind("  tty:");
    if (at == std::string::npos) continue;
    PortOffer o;
    o.input = input;
    o.kind = "serial";
    o.name = line.substr(2, at - 2);
    LinkSides s;
    s.kind = "tty";
    s.in = line.substr(at + 6);
    s.synth = input && cur.synth;
    o.link = describe(s);
    o.joined = cur.kind == "tty" && cur.in == s.in && !(!input && cur.synth);
    offers.push_back(o);
  }
}

void addsynth(std::vector<PortOffer>& offers, const LinkSides& cur, const Sequencers& seqs) {
  const char* named = givensetting(env::Soundfont);
  const std::string font = findsoundfont(named ? named : "");
  PortOffer o;
  o.kind = "synth";
  // Short, as the graphics screen's 40 columns want it.
  o.name = font.empty() ? "built-in, no soundfont" : "built-in: " + Synth::fontname(font);
  LinkSides s = cur;
  if (s.kind == "none") {
    s.kind = seqkindfor(cur, seqs);
    if (s.kind.empty()) return;
  }
  if (s.kind != "tty" && s.kind != "song") s.out.clear();
  s.synth = true;
  o.link = describe(s);
  o.joined = cur.synth;
  offers.push_back(o);
}

void addnone(std::vector<PortOffer>& offers, const LinkSides& cur, bool input,
             const Sequencers& seqs) {
  LinkSides s = cur;
  if (s.kind != "alsa" && s.kind != "jack") {
    s = {};
    s.kind = seqkindfor(cur, seqs);
    if (s.kind.empty()) return;
    if (input) s.synth = cur.synth;
  }
  (input ? s.in : s.out).clear();
  if (!input) s.synth = false;
  PortOffer o;
  o.input = input;
  o.kind = "none";
  o.name = std::string("keyrelay:") + (input ? "in" : "out") + ", others connect" +
           (s.kind == "jack" ? " (JACK)" : "");
  o.link = describe(s);
  o.joined = (cur.kind == "alsa" || cur.kind == "jack") && (input ? cur.in : cur.out).empty() &&
             (input || !cur.synth);
  offers.push_back(o);
}

}  // namespace

LinkSides sidesof(const std::string& description) {
  LinkSides s;
  LinkSpec spec;
  std::string why;
  if (!parselink(description, spec, why)) {
    s.kind = "none";
    return s;
  }
  s.synth = spec.synth;
  const std::string k = spec.kindname();
  if (k == "seq") {
    s.kind = spec.jack ? "jack" : "alsa";
    s.in = spec.inport;
    s.out = spec.outport;
  } else if (k == "fifo") {
    s.kind = k;
    s.in = spec.inpath;
    s.out = spec.outpath;
  } else if (k == "tty" || k == "song") {
    s.kind = k;
    s.in = spec.path;
  } else {
    s.kind = "none";
  }
  return s;
}

std::string describe(const LinkSides& s) {
  std::string opts;
  auto add = [&](const std::string& o) { opts += (opts.empty() ? "" : ",") + o; };
  std::string head = s.kind;
  if (s.kind == "alsa" || s.kind == "jack") {
    head = "seq";
    if (s.kind == "jack") add("jack");
    if (!s.in.empty()) add("in=" + s.in);
    if (!s.out.empty() && !s.synth) add("out=" + s.out);
  } else if (s.kind == "fifo") {
    if (!s.in.empty()) add("in=" + s.in);
    if (!s.out.empty() && !s.synth) add("out=" + s.out);
  } else if (s.kind == "tty" || s.kind == "song") {
    add(s.in);
  } else {
    return "none";
  }
  if (s.synth) add("out=synth");
  return opts.empty() ? head : head + ":" + opts;
}

std::vector<PortOffer> portoffers(const std::string& current, const PortRoots& roots) {
  const LinkSides cur = sidesof(current);
  std::vector<PortOffer> offers;
  const Sequencers seqs = readsequencers();
  for (bool input : {true, false}) {
    addseq(offers, cur, false, input, seqs.alsa);
    addseq(offers, cur, true, input, seqs.jack);
    addserial(offers, cur, input, roots);
    if (!input) addsynth(offers, cur, seqs);
    addnone(offers, cur, input, seqs);
  }
  return offers;
}

void portoffersdone() { keepnoports(); }

}  // namespace platform
