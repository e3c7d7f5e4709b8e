#include "app/echo.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/draw.h"
#include "app/initloader.h"
#include "app/keyboard.h"
#include "app/portspage.h"
#include "app/program.h"
#include "app/screen.h"
#include "app/setup.h"
#include "app/voicecmd.h"
#include "graph/display.h"
#include "midi/resets.h"
#include "platform/startup.h"
#include "ports/portname.h"

namespace {

constexpr uint8_t kAllSoundOff = 120, kResetControllers = 121;

static_assert(RESET_GM == GM && RESET_GS == GS && RESET_XG == XG,
              "a standard's number is the row of its reset");

void sendresetbytes(int16_t spec) {
  const ResetMessage& r = resetmessages[spec];
  portwrite(r.bytes, r.length);
}

// The reset of a standard (GM, GS or XG), which becomes the one in force.
void sendreset(int16_t spec) {
  sendresetbytes(spec);
  kr().midispec = spec;
}

// A note the player never ended would go on sounding on the synthesiser once the program has
// stopped listening: each one gets its note off.
void endnotes() {
  const Program& p = kr();
  for (uint8_t ch = 0; ch < 16; ch++)
    for (uint8_t n = 0; n < 128; n++)
      if (p.notevel[ch][n]) {
        const uint8_t off[3] = {uint8_t(0x80 | ch), n, 0};
        portwrite(off, 3);
      }
}

// Moves the selection and the red label background with it.
void selectchannel(int16_t channel) {
  int16_t old = kr().curchannel;
  kr().curchannel = channel;
  drawlabel(old);  // channels outside 0-15 draw nothing
  drawlabel(channel);
}

const KeyCommand kKeys[] = {
    {Key::Esc, 0, "Esc", "end the run (the settings are written)", [](uint16_t) -> int16_t {
       return 1;
     }},
    {'K', 'k', "K", "switch between the piano and the bar layout",
     [](uint16_t) -> int16_t {
       setlayout(int16_t(1 - kr().keylayout));
       return 0;
     }},
    {'T', 't', "T", "switch between the graphics and the text screen",
     [](uint16_t) -> int16_t {
       showscreen(!screen().text());
       return 0;
     }},
    {Key::Up, Key::Down, "Up, Down", "select the channel above or below",
     [](uint16_t key) -> int16_t {
       const int16_t c = kr().curchannel;
       if (key == Key::Up) selectchannel(c < 0 ? 15 : int16_t(c - 1));
       else selectchannel(c == 15 ? -1 : int16_t(c + 1));
       return 0;
     }},
    {Key::Left, Key::Right, "Left, Right", "step the selected channel to the previous or next voice",
     [](uint16_t key) -> int16_t {
       if (kr().curchannel >= 0) stepvoice(kr().curchannel, key == Key::Right ? 1 : -1);
       return 0;
     }},
    {'C', 'c', "C", "the ports page: choose where MIDI comes from and goes to",
     [](uint16_t) -> int16_t {
       openportspage();
       return 0;
     }},
    {'R', 'r', "R", "send the set-up again (resets, banks and programs)",
     [](uint16_t) -> int16_t {
       resendsetup();
       return 0;
     }},
    {'P', 'p', "P", "panic: note offs, All Sound Off, Reset All Controllers",
     [](uint16_t) -> int16_t {
       panic();
       return 0;
     }},
    {0, 0, "F12", "save a screenshot, in the window (keyrelay-001.png, ...)", nullptr},
};

}  // namespace

std::span<const KeyCommand> echokeys() { return kKeys; }

void resendsetup() {
  const Program& p = kr();
  if (p.sendgm) sendresetbytes(GM);
  if (p.sendgs) sendresetbytes(GS);
  if (p.sendxg) sendresetbytes(XG);
  sendvoices();
  handsetup();
  // Where it went: the synth the link names, else the port.
  std::string peers = portpeers();
  size_t out = peers.find("out -> ");
  std::string to = out != std::string::npos ? peers.substr(out + 7)
                   : !peers.empty()           ? peers
                   : p.thePort                ? portname(*p.thePort).text
                                              : "the port";
  logline(("set-up sent to " + to).c_str());
}

void panic() {
  logline("panic: all notes off");
  endnotes();
  Program& p = kr();
  for (uint8_t ch = 0; ch < 16; ch++) {
    const uint8_t cc = uint8_t(0xB0 | ch);
    const uint8_t quiet[6] = {cc, kAllSoundOff, 0, cc, kResetControllers, 0};
    portwrite(quiet, sizeof quiet);
    // Reset All Controllers centres the bend as well.
    p.pitchbend[ch] = 0;
    drawbend(ch);
    for (int16_t n = 0; n < 128; n++)
      if (p.notevel[ch][n]) setnote(ch, n, 0, 0);
  }
}

void setnote(int16_t channel, int16_t note, int16_t velocity, int16_t bend) {
  Program& p = kr();
  uint8_t& vel = p.notevel[channel][note];
  int16_t& nb = p.notebend[channel][note];
  if (vel) {
    drawnote(channel, note, 0, nb);
    vel = 0;
    nb = 0;
  }
  if (velocity == 0) return;
  drawnote(channel, note, velocity, bend);
  vel = uint8_t(velocity);
  nb = bend;
}

int16_t EchoMonitor::quit() {
  if (portspageopen()) {
    portspageidle();
    // A link opened anew: the synthesiser there gets the set-up as it stands.
    if (portspagekey(pollkey()) == PageKey::relinked) resendsetup();
    return 0;
  }
  screenidle();
  return keycommand(kKeys, pollkey());
}

int16_t EchoMonitor::nextbyte() {
  int16_t b = MidiInParser::nextbyte();
  if (b >= 0) return b;
  for (;;) {
    uint8_t byte;
    if (kr().thePort->read(&byte, 1)) return byte;
    if (quit()) return -1;
  }
}

void EchoMonitor::idle() { heartbeat(); }

void EchoMonitor::onmessage(int16_t st, uint8_t* data, uint16_t length) {
  Program& p = kr();
  if (st < 0xF0 && !p.chanenable[st & 0x0F]) return;
  if (st == 0xF8 || st == 0xFE) {
    idle();
    return;
  }
  logmessage(st, data, length);
  int16_t ch = st & 0x0F;
  // A message may come with fewer data bytes than its kind uses (its status was followed at
  // once by the next one): it is echoed as it came and only the bytes it has are looked at.
  switch (st < 0xF0 ? st & 0xF0 : st) {
    case 0x80:
      if (length >= 2) data[1] = 0;  // the echoed note off carries velocity 0
      if (length >= 1) setnote(ch, data[0], 0, p.pitchbend[ch]);
      break;
    case 0x90:
      if (length >= 2) setnote(ch, data[0], data[1], p.pitchbend[ch]);
      break;
    case 0xB0:
      if (length >= 1 && (data[0] == 0 || data[0] == 32)) return;  // bank selects are not echoed
      break;
    case 0xC0:
      if (length >= 1 && !p.initname) {
        p.program[ch] = data[0];
        drawlabel(ch);
        handsetup();
      }
      break;
    case 0xE0:
      if (length >= 2) {
        p.pitchbend[ch] = int16_t(data[0] + 128 * data[1] - 8192);
        drawbend(ch);
        for (int16_t n = 0; n < 128; n++)
          if (p.notevel[ch][n]) setnote(ch, n, p.notevel[ch][n], p.pitchbend[ch]);
      }
      break;
  }
  if (st < 0xF0) {
    uint8_t status = uint8_t(st);
    portwrite(&status, 1);
    if (length > 0) portwrite(data, length);
  }
}

int16_t echorun() {
  Program& p = kr();
  p.thePort->reset();
  std::memset(p.notebend, 0, sizeof p.notebend);
  std::memset(p.notevel, 0, sizeof p.notevel);
  std::memset(p.pitchbend, 0, sizeof p.pitchbend);

  if (p.sendgm) sendreset(GM);
  if (p.sendgs) sendreset(GS);
  if (p.sendxg) {
    sendreset(XG);
    p.msbank[9] = 127;  // the XG drum bank on channel 10
  }
  p.initsetup.clear();
  if (p.initname) {
    playinitfile(p.initname);
    theScreen.fillall(0);  // the loader's progress text and labels
  }

  if (screen().text())
    showscreen(true);
  else
    setlayout(p.keylayout);
  sendvoices();
  handsetup();
  drawlabels();
  std::fputc(7, stdout);
  std::fflush(stdout);

  if (p.recording) p.recording->start();  // the set-up above is at time 0
  p.thePort->open();
  auto mon = std::make_unique<EchoMonitor>();
  mon->flags |= MidiInParser::allmessages;
  mon->run();
  endnotes();
  p.thePort->close();
  return 0;
}
