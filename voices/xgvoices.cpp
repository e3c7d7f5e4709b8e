// XG normal-voice names by program and bank select LSB (bank MSB 0).
#include "voices/voicetable.h"

// The second column is the LSB, and xgvoicename searches these rows first on channels other than
// the drum channel, without looking at the MSB. Program 48 with LSB 3 gives "S.Strngs"; with LSB 4
// it has no row, and with MSB 0 voicename ends at the GM name "Ensmble1". LSB 0 has no rows, as
// the basic voices take their GM names. The grouping by LSB is for the reader: the search runs
// from the top and needs no order, but a repeated pair would hide the later row. Keep xgvoicecount
// equal to the number of rows, or the surplus ones have null names.
const VoiceEntry xgvoices[xgvoicecount] = {
    // LSB 1
    {0, 1, "GrndPnoK"}, {1, 1, "BritPnoK"}, {2, 1, "ElGrPnoK"}, {3, 1, "HnkyTnkK"},
    {4, 1, "El.Pno1K"}, {5, 1, "El.Pno2K"}, {6, 1, "Harpsi.K"}, {7, 1, "Clavi.K"},
    {11, 1, "VibesK"}, {12, 1, "MarimbaK"},
    // LSB 3
    {48, 3, "S.Strngs"}, {49, 3, "S.SlwStr"}, {52, 3, "S.Choir"},
    // LSB 6
    {39, 6, "MelloSB1"}, {60, 6, "FrHrSolo"}, {80, 6, "Square2"}, {81, 6, "Saw2"},
    // LSB 8
    {40, 8, "SlowVln"}, {44, 8, "SlowTrSt"}, {48, 8, "SlowStr"}, {49, 8, "LegatoSt"},
    {80, 8, "LMSquare"}, {81, 8, "ThickSaw"}, {102, 8, "EchoPad2"},
    // LSB 12
    {30, 12, "DstRthmG"}, {39, 12, "SeqBass"}, {62, 12, "QuackBr"}, {98, 12, "SynDrCmp"},
    // LSB 14
    {61, 14, "SfrzndBr"}, {98, 14, "Popcorn"}, {102, 14, "EchoPan"},
    // LSB 16
    {24, 16, "NylonGt2"}, {25, 16, "SteelGt2"}, {52, 16, "Ch.Aahs2"}, {56, 16, "Trumpet2"},
    {58, 16, "Tuba2"}, {87, 16, "Big&Low"}, {89, 16, "ThickPad"},
    // LSB 17
    {56, 17, "BriteTrp"}, {89, 17, "SoftPad"},
    // LSB 18
    {0, 18, "MelloGrP"}, {4, 18, "MelloEP1"}, {26, 18, "MelloGtr"}, {33, 18, "FingrDrk"},
    {38, 18, "SynBa1Dk"}, {39, 18, "ClkSynBa"}, {57, 18, "Trmbone2"}, {63, 18, "SoftBrs"},
    {80, 18, "Hollow"}, {81, 18, "DynaSaw"}, {89, 18, "SinePad"}, {98, 18, "TinyBell"},
    {99, 18, "WarmAtms"},
    // LSB 19
    {39, 19, "SynBa2Dk"}, {80, 19, "Shmoog"}, {81, 19, "DigiSaw"}, {99, 19, "HollwRls"},
    // LSB 20
    {38, 20, "FastResB"}, {62, 20, "RezSynBr"}, {81, 20, "BigLead"}, {95, 20, "Shwimmer"},
    // LSB 24
    {17, 24, "70sPcOr1"}, {30, 24, "DistGtr2"}, {38, 24, "AcidBass"}, {48, 24, "ArcoStr"},
    {62, 24, "PolyBrss"}, {81, 24, "HeavySyn"}, {85, 24, "SynthAah"},
    // LSB 25
    {6, 25, "Harpsi.2"}, {24, 25, "NylonGt3"}, {81, 25, "WaspySyn"},
    // LSB 27
    {7, 27, "ClaviWah"}, {33, 27, "FlangeBa"}, {36, 27, "ResoSlap"}, {50, 27, "ResoStr"},
    {62, 27, "SynBras3"}, {95, 27, "Converge"}, {97, 27, "Prologue"},
    // LSB 28
    {34, 28, "MutePkBa"}, {105, 28, "MuteBnjo"},
    // LSB 32
    {2, 32, "Det.CP80"}, {4, 32, "Chor.EP1"}, {5, 32, "Chor.EP2"}, {16, 32, "DelDrwOr"},
    {17, 32, "DetPrcOr"}, {19, 32, "ChurOrg3"}, {21, 32, "Accordlt"}, {22, 32, "Harmo2"},
    {26, 32, "JazzAmp"}, {27, 32, "ChorusGt"}, {35, 32, "Fretles2"}, {36, 32, "PunchThm"},
    {39, 32, "SmthBa2"}, {52, 32, "MelChoir"}, {56, 32, "WarmTrp"}, {60, 32, "FrHorn2"},
    {62, 32, "JumpBrss"}, {104, 32, "DetSitar"},
    // LSB 33
    {5, 33, "DX.Hard"}, {16, 33, "60sDrOr1"}, {17, 33, "LiteOrg"}, {35, 33, "Fretles3"},
    // LSB 34
    {5, 34, "DXLegend"}, {16, 34, "60sDrOr2"}, {35, 34, "Fretles4"},
    // LSB 35
    {6, 35, "Harpsi.3"}, {15, 35, "Dulcimr2"}, {16, 35, "70sDrOr1"}, {19, 35, "ChurOrg2"},
    {25, 35, "12StrGtr"}, {30, 35, "DistGtr3"}, {38, 35, "ClvBass"}, {48, 35, "60sStrng"},
    {50, 35, "SynStr3"}, {55, 35, "OrchHit2"}, {61, 35, "Tp&TbSec"}, {86, 35, "BigFive"},
    {98, 35, "RndGlock"}, {104, 35, "Sitar2"},
    // LSB 36
    {16, 36, "DrawOrg2"}, {30, 36, "PowerGt2"},
    // LSB 37
    {16, 37, "60sDrOr3"}, {17, 37, "PercOrg2"}, {30, 37, "PowerGt1"}, {60, 37, "HornOrch"},
    // LSB 38
    {16, 38, "EvenBar"}, {30, 38, "Dst.5ths"},
    // LSB 39
    {61, 39, "BrssFall"},
    // LSB 40
    {0, 40, "PianoStr"}, {2, 40, "ElGrPno1"}, {4, 40, "HardEl.P"}, {5, 40, "DXPhase"},
    {16, 40, "16+2\"2/3"}, {19, 40, "NotreDam"}, {20, 40, "PuffOrg"}, {25, 40, "Nylon&Stl"},
    {28, 40, "FunkGtr1"}, {30, 40, "FeedbkGt"}, {32, 40, "JazzRthm"}, {33, 40, "Ba&DstEG"},
    {38, 40, "TeknoBa"}, {39, 40, "ModulrBa"}, {44, 40, "SuspStr"}, {46, 40, "YangChin"},
    {48, 40, "Orchestr"}, {49, 40, "WarmStr"}, {52, 40, "ChoirStr"}, {54, 40, "SynVox2"},
    {61, 40, "BrssSec2"}, {63, 40, "SynBras4"}, {65, 40, "SaxSect"}, {66, 40, "BrthTnSx"},
    {81, 40, "PulseSaw"}, {98, 40, "GlockChi"}, {99, 40, "NylonEP"},
    // LSB 41
    {0, 41, "Dream"}, {2, 41, "ElGrPno2"}, {5, 41, "DX+Analg"}, {25, 41, "Stl&Body"},
    {28, 41, "MuteStlG"}, {30, 41, "FeedbGt2"}, {39, 41, "DXBass"}, {48, 41, "Orchstr2"},
    {49, 41, "Kingdom"}, {54, 41, "Choral"}, {61, 41, "HiBrass"}, {63, 41, "ChoBrss"},
    {66, 41, "SoftTenr"}, {81, 41, "Dr.Lead"}, {98, 41, "ClearBel"},
    // LSB 42
    {5, 42, "DXKotoEP"}, {48, 42, "TremOrch"}, {61, 42, "MelloBrs"}, {98, 42, "ChorBell"},
    // LSB 43
    {24, 43, "VelGtHrm"}, {28, 43, "FunkGtr2"}, {29, 43, "Gt.Pinch"}, {30, 43, "RkRythm2"},
    {33, 43, "FngrSlap"}, {37, 43, "VeloSlap"}, {65, 43, "HyprAlto"},
    // LSB 45
    {4, 45, "VXElP1"}, {5, 45, "VXEl.P2"}, {11, 45, "HardVibe"}, {28, 45, "JazzMan"},
    {30, 45, "RockRthm"}, {32, 45, "VXUprght"}, {33, 45, "FngBass2"}, {48, 45, "VeloStr"},
    {62, 45, "AnaVelBr"}, {63, 45, "VelBras2"}, {81, 45, "VeloLead"}, {96, 45, "ClaviPad"},
    // LSB 64
    {4, 64, "60sEl.P"}, {7, 64, "PulseClv"}, {10, 64, "Orgel"}, {12, 64, "SineMrmb"},
    {16, 64, "OrganBa"}, {18, 64, "RotaryOr"}, {19, 64, "OrgFlute"}, {23, 64, "TngoAcd2"},
    {27, 64, "CleanGt2"}, {31, 64, "AcoHarmo"}, {33, 64, "JazzBass"}, {38, 64, "Oscar"},
    {39, 64, "XWireBa"}, {49, 64, "70sStr"}, {50, 64, "SynStr4"}, {52, 64, "StrngAah"},
    {53, 64, "VoiceDoo"}, {54, 64, "AnaVoice"}, {55, 64, "Impact"}, {59, 64, "MuteTrp2"},
    {62, 64, "AnaBrss1"}, {63, 64, "AnaBras2"}, {66, 64, "TnrSax2"}, {75, 64, "PanFlut2"},
    {80, 64, "Mellow"}, {82, 64, "VentSyn"}, {83, 64, "Rubby"}, {84, 64, "DistLead"},
    {85, 64, "VoxLead"}, {87, 64, "Fat&Prky"}, {88, 64, "Fantasy2"}, {89, 64, "HornPad"},
    {90, 64, "PolyPd80"}, {91, 64, "Heaven2"}, {92, 64, "Glacier"}, {93, 64, "TinePad"},
    {95, 64, "PolarPad"}, {96, 64, "HrmoRain"}, {97, 64, "Ancestrl"}, {98, 64, "SynMalet"},
    {99, 64, "NylnHarp"}, {100, 64, "FantaBel"}, {101, 64, "GobSyn"}, {102, 64, "EchoBell"},
    {103, 64, "Starz"}, {108, 64, "BigKalim"}, {111, 64, "Shanai2"}, {117, 64, "MelTom2"},
    {118, 64, "AnaTom"}, {119, 64, "RevCym2"},
    // LSB 65
    {7, 65, "PierceCl"}, {16, 65, "70sDrOr2"}, {18, 65, "SloRotar"}, {19, 65, "TrmOrgFl"},
    {31, 65, "GtFeedbk"}, {33, 65, "ModAlem"}, {38, 65, "SqrBass"}, {49, 65, "StrEns3"},
    {50, 65, "SSStr"}, {52, 65, "MaleAah"}, {55, 65, "BrssStab"}, {80, 65, "SoloSine"},
    {82, 65, "PurePad"}, {84, 65, "WireLead"}, {87, 65, "SoftWurl"}, {89, 65, "RotarStr"},
    {90, 65, "ClickPad"}, {91, 65, "LitePad"}, {92, 65, "GlassPad"}, {93, 65, "PanPad"},
    {95, 65, "Sweepy"}, {96, 65, "AfrcnWnd"}, {97, 65, "Rave"}, {98, 65, "SftCryst"},
    {99, 65, "HarpVox"}, {101, 65, "50sSciFi"}, {102, 65, "BigPan"}, {103, 65, "Odyssey"},
    {117, 65, "RealTom"}, {118, 65, "ElecPerc"},
    // LSB 66
    {16, 66, "CheezOrg"}, {18, 66, "FstRotar"}, {31, 66, "GtrHrmo2"}, {38, 66, "RubberBa"},
    {55, 66, "DoublHit"}, {80, 66, "SineLead"}, {90, 66, "AnaPad"}, {91, 66, "Itopia"},
    {95, 66, "Celstial"}, {96, 66, "Caribean"}, {98, 66, "LoudGlok"}, {99, 66, "AtmosPad"},
    {101, 66, "RingPad"}, {102, 66, "SynPiano"}, {117, 66, "RockTom"},
    // LSB 67
    {16, 67, "DrawOrg3"}, {55, 67, "BrStab80"}, {90, 67, "SquarPad"}, {91, 67, "CCPad"},
    {98, 67, "XmasBell"}, {99, 67, "Planet"}, {101, 67, "Ritual"}, {102, 67, "Creation"},
    // LSB 68
    {98, 68, "VibeBell"}, {101, 68, "ToHeaven"}, {102, 68, "Stardust"},
    // LSB 69
    {98, 69, "DigiBell"}, {101, 69, "MilkyWay"}, {102, 69, "ResoPan"},
    // LSB 70
    {98, 70, "AirBells"}, {101, 70, "Night"},
    // LSB 71
    {98, 71, "BellHarp"}, {101, 71, "Glisten"},
    // LSB 72
    {98, 72, "Gamelmba"}, {101, 72, "Puffy"},
    // LSB 96
    {12, 96, "Balafon"}, {14, 96, "ChrchBel"}, {15, 96, "Cimbalom"}, {24, 96, "Ukelele"},
    {25, 96, "Mandolin"}, {26, 96, "PdlSteel"}, {28, 96, "Mu.DstGt"}, {35, 96, "SynFretl"},
    {38, 96, "Hammer"}, {53, 96, "VoiceHmn"}, {56, 96, "FluglHrn"}, {71, 96, "BassClar"},
    {75, 96, "Kawala"}, {81, 96, "SeqAna"}, {100, 96, "Smokey"}, {101, 96, "BelChoir"},
    {104, 96, "Tambra"}, {105, 96, "Rabab"}, {106, 96, "Tsugaru"}, {107, 96, "T.Koto"},
    {111, 96, "Pungi"}, {112, 96, "Bonang"}, {113, 96, "Atrigane"}, {114, 96, "Tablas"},
    {115, 96, "Castanet"}, {116, 96, "Gr.Cassa"}, {119, 96, "RevSnar1"},
    // LSB 97
    {12, 97, "Balafon2"}, {14, 97, "Carillon"}, {15, 97, "Santur"}, {35, 97, "Smooth"},
    {104, 97, "Tamboura"}, {105, 97, "Gopichnt"}, {107, 97, "Kanoon"}, {111, 97, "Hichriki"},
    {112, 97, "Gender"}, {114, 97, "GlasPerc"}, {119, 97, "RevSnar2"},
    // LSB 98
    {12, 98, "LogDrum"}, {105, 98, "Oud"}, {112, 98, "Gamelan"}, {114, 98, "ThaiBell"},
    {119, 98, "RevKick1"},
    // LSB 99
    {112, 99, "S.Gamlan"}, {119, 99, "RevConBD"},
    // LSB 100
    {112, 100, "RamaCym"}, {119, 100, "RevTom1"},
    // LSB 101
    {112, 101, "AsianBel"}, {119, 101, "RevTom2"},
};
