#include "platform/plugcards.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/environment.h"
#include "platform/cards/mpu401.h"
#include "platform/cards/sbdsp.h"
#include "platform/cards/uart8250.h"
#include "platform/hw/pcenv.h"
#include "platform/links/openlink.h"
#include "platform/machine/machine.h"
#include "platform/machine/say.h"
#include "platform/portchoice.h"

namespace platform {
namespace {

const char* name(env::Var v) { return env::variables[v].name; }

void report(env::Var var, const std::string& spec, const std::string& why) {
  say("%s=%s: %s", name(var), spec.c_str(), why.c_str());
}

// The link the variable names (reported when it fails), else the default (silent).
std::unique_ptr<MidiLink> linkfor(env::Var var, const std::string& fallback) {
  std::string why;
  if (const char* spec = givensetting(var)) {
    auto link = openlink(spec, why, true);
    if (!link && !why.empty()) report(var, spec, why);
    return link;
  }
  if (fallback.empty() || (fallback == "seq" && !seqreachable())) return nullptr;
  return openlink(fallback, why);
}

// addr names the variable a base other than the default comes from (MPU, BLASTER): where the
// card's ports would run past the last port of the bus, its value is what is wrong.
void plug(env::Var var, env::Var addr, uint16_t base, uint16_t count,
          std::unique_ptr<MidiCard> card) {
  if (uint32_t(base) + count > 0x10000) {
    say("%s=%s: no card of %u ports fits at 0x%X, past the last I/O port 0xFFFF; %s is left out",
        name(addr), setting(addr), unsigned(count), unsigned(base), name(var));
    return;
  }
  if (!machine().plug(base, count, std::move(card)))
    say("%s: ports at 0x%X are taken by another card", name(var), unsigned(base));
}

// A /dev/ttyS device is there only when the kernel found a UART behind it. Asked through
// sysfs where it can be, because opening a serial line raises its modem lines.
bool uartanswers(int n, const char* path) {
  char sys[48];
  std::snprintf(sys, sizeof sys, "/sys/class/tty/ttyS%d/type", n);
  if (std::FILE* f = std::fopen(sys, "r")) {
    int type = 0;
    bool read = std::fscanf(f, "%d", &type) == 1;
    std::fclose(f);
    if (read) return type != PORT_UNKNOWN;
  }
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct ss{};
  bool there = ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type != PORT_UNKNOWN;
  ::close(fd);
  return there;
}

// What a card has while its next link opens, and keeps when neither that nor the last one
// would open again.
class Unlinked : public MidiLink {
 public:
  const std::string& name() const override { return name_; }
  void next() override {}
  bool send(const uint8_t*, size_t) override { return true; }
  int wakefd() const override { return -1; }
  void onwake(short) override {}

 private:
  std::string name_ = "none";
};

// The MPU-401's link: what KEYRELAY_MPU names, else the ports chosen on the ports page last
// time, else the sequencer.
std::unique_ptr<MidiLink> mpulink() {
  if (!givensetting(env::Mpu)) {
    const std::string kept = keptportchoice();
    if (!kept.empty()) {
      std::string why;
      if (auto link = openlink(kept, why, true)) return link;
      say("%s: link=%s: %s; the default link is used", portchoicefile().c_str(), kept.c_str(),
          why.empty() ? "no link" : why.c_str());
    }
  }
  return linkfor(env::Mpu, "seq");
}

void plugmpu() {
  uint16_t base = mpu::DefaultBase;
  pcenv::mpuport(base);
  if (auto link = mpulink())
    plug(env::Mpu, env::MpuPort, base, mpu::Ports,
         std::make_unique<Mpu401>(std::move(link)));
}

void plugsb() {
  if (!pcenv::blasterset()) return;
  uint16_t base = sb::DefaultBase;
  pcenv::blasterbase(base);
  if (auto link = linkfor(env::Sb, "seq"))
    plug(env::Sb, env::Blaster, base, sb::Ports,
         std::make_unique<SbDsp>(std::move(link)));
}

void plugcom(int n) {
  const env::Var var = env::Var(env::Com1 + n);
  char tty[32];  // room for any int n, as -Wformat-truncation asks
  std::snprintf(tty, sizeof tty, "/dev/ttyS%d", n);
  // Without a link of its own, a COM port gets its /dev/ttyS line only when COM chooses it
  // (as the program reads COM itself): the lines nobody uses are left closed.
  std::string fallback = !givensetting(var) && n == pcenv::comindex() && uartanswers(n, tty)
                             ? std::string("tty:") + tty
                             : "";
  auto link = linkfor(var, fallback);
  if (!link) return;
  uint16_t base = uart::ComBase[n];
  if (machine().plug(base, uart::Ports, std::make_unique<Uart8250>(std::move(link))))
    machine().bios.comport[n] = base;
}

void unplug() { machine().cards.clear(); }

}  // namespace

NoPort noport() {
  NoPort n;
  const char* tryalso = "; keyrelay --list shows the ports it could join, "
                        "KEYRELAY_MPU='seq:in=KEYBOARD,out=synth' plays a keyboard on the built-in "
                        "synthesiser, scripts/demo (in the sources) plays a song without MIDI";
  if (const char* spec = givensetting(env::Mpu)) {
    // The user chose it, or its own line above said why it failed.
    std::string named = std::string("no MIDI port: KEYRELAY_MPU=") + spec;
    n.brief = std::strcmp(spec, "none") == 0 ? named : named + " did not open";
    return n;
  }
  bool seq = seqreachable(), jack = jackreachable();
  std::string alsa = seq ? "the ALSA sequencer did not open" : "no ALSA sequencer here (/dev/snd/seq)";
  if (jack) {
    n.brief = std::string("no MIDI port: ") + (seq ? "ALSA failed" : "no /dev/snd/seq") +
              "; JACK runs: KEYRELAY_MPU=seq:jack";
    n.line = "no MIDI port: " + alsa +
             " and nothing named in KEYRELAY_MPU; a JACK server runs: KEYRELAY_MPU=seq:jack joins "
             "it" + tryalso;
  } else {
    n.brief = std::string("no MIDI port: ") + (seq ? "ALSA failed" : "no /dev/snd/seq") +
              ", no JACK server; see keyrelay --list";
    n.line = "no MIDI port: " + alsa + ", no JACK server, and nothing named in KEYRELAY_MPU" +
             tryalso;
  }
  return n;
}

MidiCard* midicardat(uint16_t base) {
  for (const Card& c : machine().cards)
    if (c.base == base) return dynamic_cast<MidiCard*>(c.device.get());
  return nullptr;
}

std::string relinkcard(uint16_t base, const std::string& description) {
  MidiCard* card = midicardat(base);
  if (!card) return "no MIDI card behind the port";
  const std::string was = card->link().name();
  std::string why;
  card->relink([&]() -> std::unique_ptr<MidiLink> {
    if (auto link = openlink(description, why, true)) return link;
    if (why.empty()) why = "no link";
    std::string again;
    if (auto back = openlink(was, again, true)) return back;
    return std::make_unique<Unlinked>();
  });
  return why;
}

void plugmidicards() {
  for (int n = 0; n < 4; n++) plugcom(n);
  plugmpu();
  plugsb();
  // Before the statics the cards' links use go away.
  std::atexit(unplug);
}

}  // namespace platform
