/*
 * Turns note and program numbers into short display text. Instrument and drum-set labels come
 * straight from constant tables and stay valid, while composed text goes through two file-wide
 * buffers, one for notes and one for plain numbers. A note name therefore survives a call of
 * programname, but a caller showing two notes at once must copy the first.
 */
#include "midi/names.h"

#include <cstdio>

namespace {

// Indexed by note % 12, so the order must climb in semitones from c.
const char* const letters[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};

// The zero-based program number is the index, so entries cannot be moved without renaming
// instruments.
const char* const programs[128] = {
    "Piano",      "BritePiano", "HammerPiano", "HonkeyTonk",   "NewTines",    "DigiPiano",
    "Harpsicord", "Clav",       "Celesta",     "Glocken",      "MusicBox",    "Vibes",
    "Marimba",    "Xylophon",   "Tubular",     "Santur",       "FullOrgan",   "PercOrgan",
    "BX-3Organ",  "ChurchPipe", "Positive",    "Musette",      "Harmonica",   "Tango",
    "ClassicGtr", "A.Guitar",   "JazzGuitar",  "CleanGtr",     "MuteGuitar",  "OverDrive",
    "DistGuitar", "RockMonics", "JazzBass",    "DeepBass",     "PickBass",    "FretLess",
    "SlapBass1",  "SlapBass2",  "SynthBass1",  "SynthBass2",   "Violin",      "Viola",
    "Cello",      "ContraBass", "TremoloStr",  "Pizzicato",    "Harp",        "Timpani",
    "Marcato",    "SlowString", "AnalogPad",   "StringPad",    "Choir",       "DooVoice",
    "Voices",     "OrchHit",    "Trumpet",     "Trombone",     "Tuba",        "MutedTrumpet",
    "FrenchHorn", "Brass",      "SynBrass1",   "SynBrass2",    "SopranoSax",  "AltoSax",
    "TenorSax",   "BariSax",    "SweetOboe",   "EnglishHorn",  "BasoonOboe",  "Clarinet",
    "Piccolo",    "Flute",      "Recorder",    "PanFlute",     "Bottle",      "Shakuhachi",
    "Whistle",    "Ocarina",    "SquareWave",  "SawWave",      "SynCalinope", "SynChiff",
    "Charang",    "AirChorus",  "Rezzo4ths",   "Bass&Lead",    "Fantasia",    "WarmPad",
    "PolyPad",    "GhostPad",   "BowedGlas",   "MetalPad",     "HaloPad",     "Sweep",
    "IceRain",    "SoundTrack", "Crystal",     "Atmosphere",   "Brightness",  "Goblin",
    "EchoDrop",   "StarTheme",  "Sitar",       "Banjo",        "Shamisen",    "Koto",
    "Kalimba",    "Scotland",   "Fiddle",      "Shanai",       "MetalBell",   "Agogo",
    "SteelDrums", "Woodblock",  "Taiko",       "Tom",          "SynthTom",    "RevCymbal",
    "FretNoise",  "NoiseChiff", "Seashore",    "Birds",        "Telephone",   "Helicopter",
    "Stadium!!",  "GunShot",
};

struct DrumSet {
  int16_t program;
  const char* label;
};
// Not numbered in program order: 24 is Dr7, 48 Dr8, 64 Dr6.
const DrumSet drumsets[] = {{0, "Dr1"},  {16, "Dr2"}, {24, "Dr7"}, {25, "Dr3"},
                            {32, "Dr4"}, {40, "Dr5"}, {48, "Dr8"}, {64, "Dr6"}};

constexpr int16_t drumchannel = 9;

// The longest name has four characters, such as d#20 for note 255, plus the terminator.
char notebuf[8];
char numberbuf[10];

const char* number(int16_t program) {
  std::snprintf(numberbuf, sizeof numberbuf, "%d", program);
  return numberbuf;
}

}  // namespace

const char* notename(uint8_t note) {
  // The division drops its remainder before 1 is taken off: 61 gives letter index 1 and octave 5 -
  // 1, so c#4.
  std::snprintf(notebuf, sizeof notebuf, "%s%d", letters[note % 12], note / 12 - 1);
  return notebuf;
}

const char* programname(int16_t program, int16_t channel) {
  // A program without a drum set shows its number and does not fall through to the instruments:
  // program 1 gives 1 here, not BritePiano.
  if (channel == drumchannel) {
    for (const DrumSet& d : drumsets) {
      if (d.program == program) return d.label;
    }
    return number(program);
  }
  if (program >= 0 && program < 128) return programs[program];
  return number(program);
}
