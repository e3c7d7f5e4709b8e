// Every environment variable keyrelay reads, once: its name and what it takes and does, beside
// each other. This is the one place the program asks the environment: the configuration reads
// them all at the start (Environment::read) and the machine holds them for its parts; --help,
// keyrelay(1) and the guide list the variables from this table (a test holds them to it).
#pragma once

#include <cstdlib>
#include <string>

namespace env {

enum Var : int {
  Mpu,
  Sb,
  Com1,
  Com2,
  Com3,
  Com4,
  Video,
  Scale,
  Screenshot,
  Record,
  Realtime,
  Soundfont,
  Audio,
  Com,
  MpuPort,
  Blaster,
  Count
};

struct Variable {
  const char* name;
  const char* help;  // what it takes and does, for --help
};

inline constexpr Variable variables[Count] = {
    {"KEYRELAY_MPU",
     "the link behind the MPU-401: seq, seq:jack, seq:in=KEYBOARD,out=SYNTH, tty:PATH, "
     "fifo:in=PATH,out=PATH, song:FILE.mid or none; out=synth on any of them plays the "
     "built-in synthesiser (keyrelay --list shows the ports)"},
    {"KEYRELAY_SB", "the link behind the Sound Blaster, when BLASTER is set"},
    {"KEYRELAY_COM1", "the link behind COM1 (/dev/ttyS0 when COM=1 and it answers)"},
    {"KEYRELAY_COM2", "the link behind COM2"},
    {"KEYRELAY_COM3", "the link behind COM3"},
    {"KEYRELAY_COM4", "the link behind COM4"},
    {"KEYRELAY_VIDEO", "window, terminal or none: where the screen shows"},
    {"KEYRELAY_SCALE", "the window's size, 1-16 times 320 x 240 (3)"},
    {"KEYRELAY_SCREENSHOT", "a PNG file for the last frame of the screen"},
    {"KEYRELAY_RECORD", "a MIDI file that records what the run sends"},
    {"KEYRELAY_REALTIME", "0 or off: no real-time priority; 1 or on: say when refused"},
    {"KEYRELAY_SOUNDFONT", "the soundfont of the synthesiser (out=synth): a .sf2 file; Debian's "
                           "default GM soundfont when unset"},
    {"KEYRELAY_AUDIO", "where the synthesiser sounds: auto (JACK when a server runs, else "
                       "PipeWire or PulseAudio, else ALSA), jack, pipewire, pulseaudio, alsa, or "
                       "file:PATH.wav, a WAV file written in real time, or none: no synthesiser"},
    {"COM", "1-4: the serial port the program uses, as on a PC"},
    {"MPU", "the MPU-401's port in hexadecimal, as on a PC (330)"},
    {"BLASTER", "the Sound Blaster's settings (A220 ...), as on a PC"},
};

// The variable's value in the process's environment, or null when it is not set.
inline const char* get(Var v) { return std::getenv(variables[v].name); }

// The values of all of them at one moment: what the program's configuration takes at its start
// and hands to the machine, so that every part reads the same run's settings.
class Environment {
 public:
  // Reads every variable of the table, once.
  static Environment read() {
    Environment e;
    e.taken_ = true;
    for (int v = 0; v < Count; v++) {
      const char* s = get(Var(v));
      e.set_[v] = s != nullptr;
      if (s) e.values_[v] = s;
    }
    return e;
  }
  // Read, or the process's own environment for a machine no program configured (a test's).
  const char* value(Var v) const {
    if (!taken_) return get(v);
    return set_[v] ? values_[v].c_str() : nullptr;
  }
  // The same, with an empty value taken as unset.
  const char* given(Var v) const {
    const char* s = value(v);
    return s && *s ? s : nullptr;
  }

 private:
  std::string values_[Count];
  bool set_[Count] = {};
  bool taken_ = false;
};

}  // namespace env
