// The synthesiser in the process: FluidSynth with a General MIDI soundfont, playing whole MIDI
// messages through FluidSynth's own audio drivers, or into a WAV file in real time. Its banks
// and drum kits follow the standard in force as a module of that standard would (banks.h).
// The soundfont loads on a thread of its own, so the echo starts at once; what comes meanwhile
// (the set-up the run sends at its start) waits, note ons aside, and plays when it is loaded.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/midisetup.h"
#include "platform/links/synth/banks.h"

namespace platform {

// Where the synthesiser sounds, as KEYRELAY_AUDIO names it: "auto" (JACK when a server runs,
// else PulseAudio, which PipeWire serves too, else ALSA), "jack", "pipewire", "pulseaudio",
// "alsa", or "file:PATH.wav"; "none" asks for no synthesiser at all.
struct SynthSettings {
  std::string soundfont;  // empty: Debian's default GM soundfont
  std::string audio = "auto";
};

// The soundfont a run uses: the one named, else the first of Debian's that is there; "" for
// none.
std::string findsoundfont(const std::string& named);

class Synth {
 public:
  ~Synth();
  // Starts loading; null with the reason in why when no soundfont is there or the audio named
  // is not one of those above. What goes wrong later (the soundfont cannot be read, no audio
  // output opens) is said once, in reported(), and the synthesiser stays silent.
  static std::unique_ptr<Synth> start(const SynthSettings& s, std::string& why);

  // One whole message. Before the soundfont is loaded it waits, unless it is a note on: a note
  // is not played late.
  void play(const uint8_t* p, size_t n);
  // Its name for the status line: "synth (FluidR3_GM)".
  std::string name() const { return nameof(fontname_); }
  static std::string nameof(const std::string& soundfont);
  // The soundfont by its file's name without .sf2, the link followed ("FluidR3_GM").
  static std::string fontname(const std::string& soundfont);
  bool ready() const { return ready_.load(std::memory_order_acquire); }
  // Something went wrong while it started: takereport() says what, once.
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  std::string takereport();

 private:
  struct Fluid;
  Synth() = default;
  void load(SynthSettings s);
  void playnow(const uint8_t* p, size_t n);

  std::unique_ptr<Fluid> fluid_;
  BankMode banks_;
  static constexpr size_t kPendingMax = 1 << 20;
  std::mutex mu_;  // guards pending_ and report_ against the loading thread
  MidiSetup pending_;  // what came while the soundfont loaded
  std::string report_, fontname_;
  std::atomic<bool> ready_{false}, failed_{false};
  std::thread loader_;
};

}  // namespace platform
