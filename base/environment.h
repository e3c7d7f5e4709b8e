// Every environment variable keyrelay reads, once: its name, the values it takes, and what it
// does, beside each other. This is the one place the program asks the environment; --help,
// keyrelay(1) and the guide list the variables from this table (a test holds them to it).
#pragma once

#include <cstdlib>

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

// The variable's value, or null when it is not set.
inline const char* get(Var v) { return std::getenv(variables[v].name); }
// The same, with an empty value taken as unset.
inline const char* given(Var v) {
  const char* s = get(v);
  return s && *s ? s : nullptr;
}

}  // namespace env
