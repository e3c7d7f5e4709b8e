// The synthesiser in the process: FluidSynth with a General MIDI soundfont, playing whole MIDI
// messages through FluidSynth's own audio drivers, or into a WAV file in real time. Its banks
// and drum kits follow the standard in force as a module of that standard would (banks.h).
// The soundfont loads on a thread of its own, so the echo starts at once; the synthesiser
// joins when it is loaded, and plays the set-up it was last handed first.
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
// "alsa", or "file:PATH.wav".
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

  // One whole message. Before the soundfont is loaded it is not played: the set-up is, when it
  // is.
  void play(const uint8_t* p, size_t n);
  void setup(const MidiSetup& s);
  // Its name for the status line: "synth (FluidR3_GM)".
  std::string name() const;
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
  std::mutex mu_;  // guards setup_ and report_ against the loading thread
  MidiSetup setup_;
  std::string report_, fontname_;
  std::atomic<bool> ready_{false}, failed_{false};
  std::thread loader_;
};

}  // namespace platform
