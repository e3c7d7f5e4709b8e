#include "platform/startup.h"

#include <string>

#include "platform/cards/midicard.h"
#include "platform/console/console.h"
#include "platform/links/linkkinds.h"
#include "platform/links/portlist.h"
#include "platform/links/portoffers.h"
#include "platform/machine/machine.h"
#include "platform/machine/realtime.h"
#include "platform/machine/say.h"
#include "platform/plugcards.h"
#include "platform/portchoice.h"
#include "platform/video/termview.h"
#include "platform/video/videoout.h"

void machinestart(const env::Environment& environment) {
  platform::machine().environment = environment;
  platform::console::start();
  platform::videostart();
  platform::plugmidicards();
  // Last: the window's and the links' threads are started by now, at normal priority.
  platform::realtimestart();
}

namespace {

// A link's peers are cut (long paths), so that the run's part (the standard, the channel)
// still shows at 80 columns.
constexpr size_t kPeersMax = 40;
// How often the idle path asks the link again: a port that comes or goes shows this soon,
// and a busy echo, whose waits run the idle hooks a thousand times a second, pays nothing.
// The peers change only when the link hears something on its descriptor, so an idle machine
// is not woken for a look unless something woke it since the last one.
constexpr int64_t kPeersLookUs = 250000;

std::string statustext() {
  platform::Machine::StatusLine& s = platform::machine().status;
  std::string p = s.peers ? s.peers() : "";
  if (p != s.peersshown) {
    s.peersshown = p;
    s.peersversion++;
  }
  if (s.run.empty()) return p;
  return p.empty() ? s.run : p + " | " + s.run;
}

// Shown when it changed: a port joined or gone, a channel selected, a voice stepped.
void showstatus() {
  platform::Machine::StatusLine& s = platform::machine().status;
  std::string text = statustext();
  if (text == s.shown) return;
  s.shown = text;
  platform::videostatus(text);
}

// The idle hook: the link's peers, looked at every little while.
void lookatpeers() {
  platform::Machine::StatusLine& s = platform::machine().status;
  int64_t now = platform::nowus();
  if (now < s.nextlook) return;
  s.nextlook = now + kPeersLookUs;
  s.lookedwakes = platform::pacer().wakes();
  showstatus();
}

// The offers portchoices() showed, by the index the page chooses with.
std::vector<platform::PortOffer>& shownoffers() {
  static std::vector<platform::PortOffer> o;
  return o;
}

platform::MidiCard* programcard() { return platform::midicardat(platform::machine().status.base); }

int64_t peersdue() {
  const platform::Machine::StatusLine& s = platform::machine().status;
  return platform::pacer().wakes() != s.lookedwakes ? s.nextlook : platform::kNever;
}

}  // namespace

void setupnow(const MidiSetup& setup) {
  for (const platform::Card& c : platform::machine().cards)
    if (auto* card = dynamic_cast<platform::MidiCard*>(c.device.get())) card->link().setup(setup);
}

void portfound(const char* name, uint16_t base) {
  platform::Machine::StatusLine& s = platform::machine().status;
  s.base = base;
  if (!base) {
    platform::NoPort n = platform::noport();
    if (!n.line.empty()) platform::say("%s", n.line.c_str());
    s.peers = [brief = n.brief] { return brief; };
  } else {
    // Looked up each time: the cards go at exit, and the link's peers change while it runs.
    s.peers = [base, port = std::string(name ? name : "")] {
      platform::MidiCard* card = platform::midicardat(base);
      if (!card) return port;
      std::string p = card->link().peers();
      return p.size() > kPeersMax ? p.substr(0, kPeersMax - 3) + "..." : p;
    };
    s.hook = platform::addidlehook(lookatpeers, peersdue);
  }
  showstatus();
}

std::string portpeers() {
  const std::string& p = platform::machine().status.peersshown;
  // "ALSA: in <- X, out -> Y": the kind goes where room is short.
  size_t in = p.find(": in <- ");
  return in == std::string::npos ? p : p.substr(in + 2);
}

unsigned portpeersversion() { return platform::machine().status.peersversion; }

void runstatus(const char* text) {
  platform::machine().status.run = text ? text : "";
  showstatus();
}

void portsbeside(const char* settings) { platform::portchoicebeside(settings); }

std::vector<PortChoice> portchoices() {
  std::vector<PortChoice> choices;
  platform::MidiCard* card = programcard();
  shownoffers() = card ? platform::portoffers(card->link().name()) : std::vector<platform::PortOffer>{};
  for (const platform::PortOffer& o : shownoffers())
    choices.push_back({o.input, o.kind, o.name, o.joined});
  return choices;
}

void portchoicesdone() {
  platform::portoffersdone();
  shownoffers().clear();
}

std::string portjoin(size_t i, bool& relinked) {
  relinked = false;
  if (i >= shownoffers().size()) return "no such port";
  const std::string link = shownoffers()[i].link;
  if (!programcard()) {
    // The run found no MIDI port at its start, and has none to join now: the next one will.
    std::string why;
    if (!platform::keepportchoice(link, why)) return why;
    return "the run started without a MIDI port; " + link + " is kept for the next start";
  }
  std::string why = platform::relinkcard(platform::machine().status.base, link);
  relinked = true;
  if (!why.empty()) return link + ": " + why;
  if (!platform::keepportchoice(link, why))
    platform::say("%s: the ports are not kept: %s", platform::portchoicefile().c_str(),
                  why.c_str());
  return "";
}

void listports(std::FILE* to) { platform::printports(to); }

void linkkindhelp(void (*print)(const char* form, const char* description)) {
  for (const platform::LinkKind* k : platform::linkkinds()) print(k->syntax, k->description);
  print(",out=synth", "on any kind: the output goes to the built-in synthesiser (FluidSynth)");
}

void displayend() {
  platform::portoffersdone();
  platform::videostop();
}

bool textscreenfirst() {
  const platform::VideoOut* d = platform::machine().display.get();
  const platform::TermView* t = d ? d->term() : nullptr;
  return t && t->isopen() && !t->pictures();
}
