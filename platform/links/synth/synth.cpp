#include "platform/links/synth/synth.h"

#include <fluidsynth.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "midi/midiwire.h"
#include "platform/links/openlink.h"
#include "platform/links/seq/alsaseq.h"
#include "platform/links/seq/jackwatch.h"

namespace platform {
namespace {

// Debian's GM soundfonts, in the order they are preferred: the default the alternatives
// system points at, then FluidR3 (GS variation banks, 31 drum kits), then TimGM6mb (small).
constexpr const char* kSoundfonts[] = {"/usr/share/sounds/sf2/default-GM.sf2",
                                       "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                       "/usr/share/sounds/sf2/TimGM6mb.sf2"};
constexpr double kRate = 48000;

// FluidSynth's messages go to the first report instead of the standard error stream.
void quiet(int, const char*, void*) {}

std::string basename(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = b.rfind('.');
  return dot == std::string::npos ? b : b.substr(0, dot);
}

}  // namespace

// A JACK server that runs no cycle for this long at the end is not waited for: closing the
// synthesiser's client asks it, and one that is stopped (SIGSTOP) or starved never answers.
constexpr int kStalledMs = 1000;

struct Synth::Fluid : JackAudio {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  int font = -1;
  // Played through keyrelay's own JACK client (the sequencer link's), where a link has one.
  bool inclient = false;
  // Under JACK the synthesiser renders in this process's callback, which counts the cycles.
  bool jack = false;
  std::atomic<uint32_t> cycles{0};
  ~Fluid() override {
    if (inclient) JackWatch::setaudio(nullptr);
    if (driver && jack && stalled()) {
      // Kept, never closed, until the process ends: the server would not answer.
      std::fprintf(stderr, "keyrelay: synth: the JACK server does not answer; the run ends "
                           "without waiting for it\n");
      return;
    }
    if (driver) delete_fluid_audio_driver(driver);
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
  bool stalled() const {
    const uint32_t from = cycles.load(std::memory_order_acquire);
    for (int waited = 0; waited < kStalledMs; waited++) {
      if (cycles.load(std::memory_order_acquire) != from) return false;
      usleep(1000);
    }
    return true;
  }
  void render(uint32_t frames, float* left, float* right) override {
    float* out[2] = {left, right};
    float* mix[4] = {left, right, left, right};
    fluid_synth_process(synth, int(frames), 4, mix, 2, out);
  }
  static int render(void* data, int len, int nfx, float* fx[], int nout, float* out[]) {
    Fluid* f = static_cast<Fluid*>(data);
    f->cycles.fetch_add(1, std::memory_order_release);
    if (nfx == 0) {
      // No buffers of their own for the effects: they are mixed into the dry ones.
      float* mix[4] = {out[0], out[1], out[0], out[1]};
      return fluid_synth_process(f->synth, len, 4, mix, nout, out);
    }
    return fluid_synth_process(f->synth, len, nfx, fx, nout, out);
  }
};

std::string findsoundfont(const std::string& named) {
  if (!named.empty()) return named;
  for (const char* f : kSoundfonts)
    if (access(f, R_OK) == 0) return f;
  return "";
}

std::unique_ptr<Synth> Synth::start(const SynthSettings& s, std::string& why) {
  SynthSettings use = s;
  use.soundfont = findsoundfont(s.soundfont);
  if (use.soundfont.empty()) {
    why = "no soundfont: none named in KEYRELAY_SOUNDFONT and none of Debian's installed "
          "(fluid-soundfont-gm or timgm6mb-soundfont)";
    return nullptr;
  }
  if (access(use.soundfont.c_str(), R_OK) != 0) {
    why = use.soundfont + ": " + std::strerror(errno);
    return nullptr;
  }
  const std::string& a = use.audio;
  if (a != "auto" && a != "jack" && a != "pipewire" && a != "pulseaudio" && a != "alsa" &&
      (a.rfind("file:", 0) != 0 || a.size() == 5)) {
    why = "KEYRELAY_AUDIO=" + a +
          ": not auto, jack, pipewire, pulseaudio, alsa, file:PATH.wav or none";
    return nullptr;
  }
  std::unique_ptr<Synth> synth(new Synth());
  synth->fontname_ = use.soundfont;
  synth->loader_ = std::thread([p = synth.get(), use] { p->load(use); });
  return synth;
}

Synth::~Synth() {
  if (loader_.joinable()) loader_.join();
  fluid_.reset();
}

void Synth::load(SynthSettings s) {
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
    fluid_set_log_function(level, quiet, nullptr);
  auto f = std::make_unique<Fluid>();
  auto fail = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(mu_);
    report_ = what + "; the synthesiser stays silent";
    failed_.store(true, std::memory_order_release);
  };
  f->settings = new_fluid_settings();
  // Under JACK, with a link on the server, the synthesiser plays through keyrelay's own client,
  // at the server's rate; else through FluidSynth's driver.
  const bool jackfirst = s.audio == "jack" || (s.audio == "auto" && jackreachable());
  const uint32_t clientrate = jackfirst ? JackWatch::clientrate() : 0;
  fluid_settings_setnum(f->settings, "synth.sample-rate", clientrate ? double(clientrate) : kRate);
  fluid_settings_setint(f->settings, "synth.polyphony", 256);
  // The banks are chosen here by the standard in force, not by FluidSynth's own reading.
  fluid_settings_setstr(f->settings, "synth.midi-bank-select", "mma");
  f->synth = new_fluid_synth(f->settings);
  if (!f->synth) return fail("FluidSynth could not start");
  f->font = fluid_synth_sfload(f->synth, s.soundfont.c_str(), 1);
  if (f->font == FLUID_FAILED) return fail(s.soundfont + ": not a soundfont FluidSynth can read");
  std::vector<std::string> drivers;
  if (s.audio.rfind("file:", 0) == 0) {
    fluid_settings_setstr(f->settings, "audio.file.name", s.audio.c_str() + 5);
    fluid_settings_setstr(f->settings, "audio.file.type", "wav");
    fluid_settings_setstr(f->settings, "audio.file.format", "s16");
    drivers = {"file"};
  } else if (s.audio == "auto") {
    if (jackreachable()) drivers.push_back("jack");
    drivers.insert(drivers.end(), {"pulseaudio", "alsa"});
  } else {
    drivers = {s.audio == "pipewire" ? "pulseaudio" : s.audio};
  }
  if (drivers[0] == "jack") {
    fluid_settings_setstr(f->settings, "audio.jack.id", "keyrelay");
    fluid_settings_setint(f->settings, "audio.jack.autoconnect", 1);
  }
  if (clientrate && JackWatch::setaudio(f.get())) {
    f->inclient = true;
    drivers.clear();
  }
  for (const std::string& d : drivers) {
    if (d == "alsa") alsaseq::hushalsa();
    fluid_settings_setstr(f->settings, "audio.driver", d.c_str());
    f->jack = d == "jack";
    f->driver = f->jack ? new_fluid_audio_driver2(f->settings, Fluid::render, f.get())
                        : new_fluid_audio_driver(f->settings, f->synth);
    if (f->driver) break;
  }
  if (!f->driver && !f->inclient) return fail("no audio output opened (" + s.audio + ")");
  fluid_ = std::move(f);
  std::lock_guard<std::mutex> lock(mu_);
  for (size_t i = 0; i < pending_.count(); i++) {
    size_t n;
    const uint8_t* m = pending_.message(i, n);
    playnow(m, n);
  }
  pending_ = MidiSetup{};
  ready_.store(true, std::memory_order_release);
}

// By the file it is: Debian's default-GM.sf2 is a link to the one the alternatives chose.
std::string Synth::fontname(const std::string& soundfont) {
  char real[PATH_MAX];
  const char* file = realpath(soundfont.c_str(), real) ? real : soundfont.c_str();
  return basename(file);
}

std::string Synth::nameof(const std::string& soundfont) { return "synth (" + fontname(soundfont) + ")"; }

std::string Synth::takereport() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::exchange(report_, std::string());
}

void Synth::play(const uint8_t* p, size_t n) {
  if (ready()) return playnow(p, n);
  if (n == 0 || ((p[0] & 0xF0) == 0x90 && n == 3 && p[2] != 0)) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (ready()) return playnow(p, n);  // loaded meanwhile
  if (pending_.bytes.size() + n <= kPendingMax) pending_.add(p, n);
}

void Synth::playnow(const uint8_t* p, size_t n) {
  if (!midiwire::whole(p, n)) return;
  fluid_synth_t* s = fluid_->synth;
  const uint8_t st = p[0];
  if (st == midiwire::sysex) {
    if (banks_.exclusive(p, n)) {
      // A reset puts every channel back: notes off, controllers and voices as they start.
      fluid_synth_system_reset(s);
      for (int c = 0; c < 16; c++) {
        BankMode::Choice ch = banks_.choose(c);
        fluid_synth_set_channel_type(s, c, ch.drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
        fluid_synth_program_select(s, c, fluid_->font, unsigned(ch.bank), 0);
      }
      return;
    }
    int handled = 0;
    fluid_synth_sysex(s, reinterpret_cast<const char*>(p + 1), int(n - 2), nullptr, nullptr,
                      &handled, 0);
    return;
  }
  if (!midiwire::ischannel(st)) return;
  const int c = st & 0x0F;
  switch (st & 0xF0) {
    case 0x80: fluid_synth_noteoff(s, c, p[1]); break;
    case 0x90:
      if (p[2]) fluid_synth_noteon(s, c, p[1], p[2]);
      else fluid_synth_noteoff(s, c, p[1]);
      break;
    case 0xA0: fluid_synth_key_pressure(s, c, p[1], p[2]); break;
    case 0xB0:
      // Bank selects wait for the program change, which chooses by the standard in force.
      if (p[1] == 0) banks_.bankmsb(c, p[2]);
      else if (p[1] == 32) banks_.banklsb(c, p[2]);
      else fluid_synth_cc(s, c, p[1], p[2]);
      break;
    case 0xC0: {
      BankMode::Choice ch = banks_.choose(c);
      fluid_synth_set_channel_type(s, c, ch.drum ? CHANNEL_TYPE_DRUM : CHANNEL_TYPE_MELODIC);
      // A bank or kit the soundfont lacks falls back to the capital one, as modules do.
      if (fluid_synth_program_select(s, c, fluid_->font, unsigned(ch.bank), p[1]) != FLUID_OK &&
          fluid_synth_program_select(s, c, fluid_->font, ch.drum ? 128u : 0u, ch.drum ? 0 : p[1]) !=
              FLUID_OK)
        fluid_synth_program_select(s, c, fluid_->font, ch.drum ? 128u : 0u, 0);
      break;
    }
    case 0xD0: fluid_synth_channel_pressure(s, c, p[1]); break;
    case 0xE0: fluid_synth_pitch_bend(s, c, p[1] | p[2] << 7); break;
  }
}

}  // namespace platform
