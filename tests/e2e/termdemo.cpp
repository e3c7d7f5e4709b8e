// A stand-in for keyrelay's screen, for the terminal view's end-to-end tests: the machine and
// the port as the program brings them up, and marks drawn straight into the video card that
// the tests can find in the picture: a thick border round the screen, a white "label" box at
// the left of channel 1's row, and a bar for every sounding note of channel 1 at the note's
// place in the bar layout. Esc ends it, through text mode 3 as the program ends.
#include <cstdint>
#include <cstring>

#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/machine/vga.h"
#include "platform/startup.h"
#include "ports/detectport.h"
#include "ports/portname.h"
#include "ports/portsettings.h"

namespace {

constexpr int kW = 320, kH = 200;
constexpr uint8_t kBorder = 9, kLabel = 15, kNote = 12;  // light blue, white, light red

void fill(int x0, int y0, int w, int h, uint8_t colour) {
  uint8_t* vga = segment(0xA000);
  for (int y = y0; y < y0 + h; y++) std::memset(vga + y * kW + x0, colour, size_t(w));
}

void setmode(uint16_t mode) {
  Regs r;
  r.ax = mode;
  int10(r);
}

}  // namespace

int main() {
  ScopedPortSettings settings;
  machinestart(env::Environment::read());
  auto port = detectport();
  PortName name = portname(*port);
  portfound(name.text, name.base);
  port->reset();

  setmode(0x0013);
  fill(0, 0, kW, 4, kBorder);
  fill(0, kH - 4, kW, 4, kBorder);
  fill(0, 0, 4, kH, kBorder);
  fill(kW - 4, 0, 4, kH, kBorder);
  fill(8, 9, 56, 27, kLabel);
  port->open();

  uint8_t msg[3];
  int have = 0;
  for (;;) {
    if (kbhit()) {
      if (getch() == 27) break;
      continue;
    }
    uint8_t b;
    if (port->read(&b, 1) != 1) continue;
    if (b & 0x80) have = 0;
    msg[have++] = b;
    if (have < 3) continue;
    have = 0;
    bool on = (msg[0] & 0xF0) == 0x90 && msg[2] > 0;
    bool off = (msg[0] & 0xF0) == 0x80 || ((msg[0] & 0xF0) == 0x90 && msg[2] == 0);
    // Four pixels wide and 27 high: large enough to sample in any picture the tests make.
    if ((on || off) && (msg[0] & 0x0F) == 0 && msg[1] < 60)
      fill(68 + 4 * msg[1], 9, 4, 27, on ? kNote : 0);
  }
  port->close();
  setmode(0x0003);
  return 0;
}
