#include "platform/startup.h"

#include <string>

#include "platform/cards/midicard.h"
#include "platform/console/console.h"
#include "platform/links/portlist.h"
#include "platform/machine/machine.h"
#include "platform/machine/say.h"
#include "platform/plugcards.h"
#include "platform/video/termview.h"
#include "platform/video/videoout.h"

void machinestart() {
  platform::console::start();
  platform::videostart();
  platform::plugmidicards();
}

void portfound(const char* name, uint16_t base) {
  if (!base) {
    platform::NoPort n = platform::noport();
    if (!n.line.empty()) platform::say("%s", n.line.c_str());
    platform::videostatus(n.brief);
    return;
  }
  std::string text = name ? name : "";
  for (const platform::Card& c : platform::machine().cards)
    if (base && c.base == base)
      if (auto* card = dynamic_cast<platform::MidiCard*>(c.device.get()))
        text += " <-> " + card->link().name();
  platform::videostatus(text);
}

void listports(std::FILE* to) { platform::printports(to); }

void displayend() { platform::videostop(); }

bool textscreenfirst() {
  const platform::VideoOut* d = platform::machine().display.get();
  const platform::TermView* t = d ? d->term() : nullptr;
  return t && t->isopen() && !t->pictures();
}
