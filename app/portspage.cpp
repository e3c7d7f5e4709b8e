#include "app/portspage.h"

#include <string>
#include <vector>

#include "app/draw.h"
#include "app/keyboard.h"
#include "app/program.h"
#include "app/screen.h"
#include "platform/machine/clock.h"
#include "platform/startup.h"

namespace {

// How often the ports are looked at again while the page is up, in clock ticks (18.2 a
// second): about once a second.
constexpr uint32_t kLookTicks = 18;
constexpr uint16_t kEnter = 0x000D;

struct Page {
  std::vector<PortChoice> choices;
  size_t at = 0;      // the chosen one
  std::string said;   // the last join's outcome
  uint32_t looked = 0;
};

Page& page() {
  static Page p;
  return p;
}

std::string lineof(const PortChoice& c) {
  std::string kind = c.kind;
  kind.resize(7, ' ');
  return std::string(c.joined ? " * " : "   ") + kind + c.name;
}

void draw() {
  const Page& pg = page();
  std::vector<std::string> lines = {"Ports: Up/Down, Enter joins, C/Esc close", ""};
  std::vector<int> rowof;  // each choice's line
  for (bool input : {true, false}) {
    lines.push_back(input ? "In: where keyrelay reads MIDI from" : "Out: where keyrelay sends it");
    bool any = false;
    for (size_t i = 0; i < pg.choices.size(); i++) {
      if (pg.choices[i].input != input) continue;
      rowof.resize(i + 1, -1);
      rowof[i] = int(lines.size());
      lines.push_back(lineof(pg.choices[i]));
      any = true;
    }
    if (!any) lines.push_back("   nothing to join");
    lines.push_back("");
  }
  lines.push_back(pg.said.empty() ? "* joined now" : pg.said);
  // Where the lines are more than the rows, the chosen one stays in sight, the last line (what
  // the last join said) always.
  const int rows = screen().pagerows();
  int selected = pg.at < rowof.size() ? rowof[pg.at] : -1;
  if (int(lines.size()) > rows) {
    const std::string last = lines.back();
    lines.pop_back();
    int first = selected - (rows - 2);
    if (first > 0) {
      lines.erase(lines.begin(), lines.begin() + first);
      selected -= first;
    }
    lines.resize(size_t(rows - 1));
    lines.push_back(last);
  }
  screen().page(lines, selected);
}

// The ports as they are now; the same port stays chosen where it is still there.
void look() {
  Page& pg = page();
  pg.looked = biosticks();
  PortChoice was = pg.at < pg.choices.size() ? pg.choices[pg.at] : PortChoice{true, "", "", false};
  std::vector<PortChoice> now = portchoices();
  size_t at = 0;
  for (size_t i = 0; i < now.size(); i++)
    if (now[i].input == was.input && now[i].kind == was.kind && now[i].name == was.name) at = i;
  bool same = now.size() == pg.choices.size();
  for (size_t i = 0; same && i < now.size(); i++)
    same = now[i].name == pg.choices[i].name && now[i].joined == pg.choices[i].joined;
  pg.choices = std::move(now);
  pg.at = at;
  if (!same) draw();
}

}  // namespace

void openportspage() {
  Page& pg = page();
  kr().pageup = true;
  pg = Page{};
  pg.choices = portchoices();
  pg.looked = biosticks();
  // The joined input to begin with.
  for (size_t i = 0; i < pg.choices.size(); i++)
    if (pg.choices[i].joined) {
      pg.at = i;
      break;
    }
  draw();
}

bool portspageopen() { return kr().pageup; }

PageKey portspagekey(uint16_t key) {
  Page& pg = page();
  switch (key) {
    case Key::Esc:
    case 'C':
    case 'c':
      kr().pageup = false;
      portchoicesdone();
      showscreen(screen().text());
      return PageKey::closed;
    case Key::Up:
      if (pg.at > 0) pg.at--;
      draw();
      return PageKey::stays;
    case Key::Down:
      if (pg.at + 1 < pg.choices.size()) pg.at++;
      draw();
      return PageKey::stays;
    case kEnter: {
      if (pg.at >= pg.choices.size()) return PageKey::stays;
      const PortChoice c = pg.choices[pg.at];
      bool relinked = false;
      std::string why = portjoin(pg.at, relinked);
      pg.said = why.empty() ? (c.input ? "joined: in <- " : "joined: out -> ") + c.name
                            : "not joined: " + why;
      look();
      draw();
      return relinked ? PageKey::relinked : PageKey::stays;
    }
    default:
      return PageKey::stays;
  }
}

void portspageidle() {
  if (biosticks() - page().looked >= kLookTicks) look();
}
