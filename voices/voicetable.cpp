// The small tables: GM program names, GS drum kits and the XG banks chosen by bank select MSB.
// Names are the synthesisers' own abbreviations, blanks included.
#include "voices/voicetable.h"

// The position is the key here: gmvoicename reads entry program + 1, so program 40 is entry 41,
// "Violin". A name inserted or removed shifts the voices after it. Too many names do not compile,
// but too few would leave null pointers at the end without an error.
const char* const gmnames[gmnamecount] = {
    "GM Drums", "GrandPno", "BritePno", "El.Grand", "HnkyTonk", "ElPiano1", "ElPiano2", "Harpsich",
    "Clavi.", "Celesta", "Glocken", "MusicBox", "Vibes", "Marimba", "Xylophon", "TubulBel",
    "Dulcimer", "DrawOrgn", "PercOrgn", "RockOrgn", "ChrcOrgn", "ReedOrgn", "Acordion", "Harmnica",
    "TangoAcd", "NylonGtr", "SteelGtr", "Jazz Gtr", "CleanGtr", "Mute Gtr", "Ovrdrive", "Distortd",
    "Harmnics", "WoodBass", "FngrBass", "PickBass", "Fretless", "SlapBas1", "SlapBas2", "SynBass1",
    "SynBass2", "Violin", "Viola", "Cello", "Contra", "TremStrg", "Pizzicto", "Harp", "Timpani",
    "Ensmble1", "Ensmble2", "SynStrg1", "SynStrg2", "AahChoir", "OohChoir", "SynChoir", "Orch Hit",
    "Trumpet", "Trombone", "Tuba", "MuteTrum", "FrenchHr", "BrasSect", "SynBras1", "SynBras2",
    "SprnoSax", "Alto Sax", "TenorSax", "Bari Sax", "Oboe", "EnglHorn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "PanFlute", "Bottle", "Shakhchi", "Whistle", "Ocarina",
    "SquareLd", "Saw   Ld", "CaliopLd", "Chiff Ld", "CharanLd", "Voice Ld", "Fifth Ld", "Bass &Ld",
    "NewAgePd", "Warm  Pd", "PolySyPd", "Choir Pd", "Bowed Pd", "Metal Pd", "Halo  Pd", "Sweep Pd",
    "Rain", "SoundTrk", "Crystal", "Atmosphr", "Bright", "Goblin", "Echoes", "SciFi", "Sitar",
    "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai", "TnklBell", "Agogo",
    "Stl Drum", "WoodBlok", "TaikoDrm", "MelodTom", "SynthTom", "RevCymbl", "FretNoiz", "BrthNoiz",
    "Seashore", "Tweet", "Telphone", "Helicptr", "Applause", "Gunshot",
};

// findkit compares the program alone, and the zeros in the second column only fill the field.
// Programs between the kits have no row on purpose of the lookup: 9 gives null, and voicename then
// answers "GM Drums". A new kit needs gsdrumcount raised with it, since the scan stops at that
// count.
const VoiceEntry gsdrums[gsdrumcount] = {
    {0, 0, "Standard"}, {8, 0, "Room"}, {16, 0, "Power"}, {24, 0, "Electro"}, {25, 0, "Analog"},
    {32, 0, "Jazz"}, {40, 0, "Brush"}, {48, 0, "Classic"}, {56, 0, "SFX1"}, {127, 0, "GM"},
};

// The second column is the MSB, and it is needed to tell rows apart, as programs recur across the
// banks: program 0 is "CuttngNz" in 64, "SFX1" in 126 and "Standard" in 127. xgvoicename comes
// here for drums, and for other channels only after xgvoices had no row for the LSB. MSB 0 has no
// rows, so an ordinary voice without a variation ends in null here and gets its GM name from
// voicename.
const VoiceEntry xgbankvoices[xgbankvoicecount] = {
    // MSB 64: sound-effect voices
    {0, 64, "CuttngNz"}, {1, 64, "CuttngNz2"}, {2, 64, "DstCutNz"}, {3, 64, "StrSlap"},
    {4, 64, "B.Slide"}, {5, 64, "P.Scrape"}, {16, 64, "Fl.KClik"}, {32, 64, "Rain"},
    {33, 64, "Thunder"}, {34, 64, "Wind"}, {35, 64, "Stream"}, {36, 64, "Bubble"},
    {37, 64, "Feed"}, {48, 64, "Dog"}, {49, 64, "Horse"}, {50, 64, "Bird2"}, {51, 64, "Kitty"},
    {52, 64, "Growl"}, {53, 64, "Haunted"}, {54, 64, "Ghost"}, {55, 64, "Maou"},
    {64, 64, "Tel.Dial"}, {65, 64, "DoorSqek"}, {66, 64, "DoorSlam"}, {67, 64, "Scratch"},
    {68, 64, "Scratch2"}, {69, 64, "WindChm"}, {70, 64, "Telphon2"}, {80, 64, "CarEngin"},
    {81, 64, "CarStop"}, {82, 64, "CarPass"}, {83, 64, "CarCrash"}, {84, 64, "Siren"},
    {85, 64, "Train"}, {86, 64, "Jetplane"}, {87, 64, "Starship"}, {88, 64, "Burst"},
    {89, 64, "Coaster"}, {90, 64, "SbMarine"}, {96, 64, "Laughing"}, {97, 64, "Scream"},
    {98, 64, "Punch"}, {99, 64, "Heart"}, {100, 64, "FootStep"}, {101, 64, "Applaus2"},
    {112, 64, "MchinGun"}, {113, 64, "LaserGun"}, {114, 64, "Xplosion"}, {115, 64, "FireWork"},
    // MSB 126: sound-effect kits
    {0, 126, "SFX1"}, {1, 126, "SFX2"},
    // MSB 127: drum kits
    {0, 127, "Standard"}, {1, 127, "Standrd2"}, {8, 127, "Room"}, {16, 127, "Rock"},
    {24, 127, "Electro"}, {25, 127, "Analog"}, {32, 127, "Jazz"}, {40, 127, "Brush"},
    {48, 127, "Classic"},
};
