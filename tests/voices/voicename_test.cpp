// The lookups from (channel, bank MSB, bank LSB, program) to a voice name under GM, GS and XG.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "voices/voicename.h"

namespace {

std::string show(const char* name) { return name ? '"' + std::string(name) + '"' : "none"; }

TEST(VoiceName, ValidVoice) {
  struct Case {
    int16_t channel, msb, lsb, program;
    bool valid;
  } cases[] = {
      {0, 0, 0, 0, true},       {15, 127, 127, 127, true}, {16, 0, 0, 0, false},
      {-1, 0, 0, 0, false},     {0, 128, 0, 0, false},     {0, 0, 128, 0, false},
      {0, 0, 0, 128, false},    {0, -1, 0, 0, false},      {0, 0, -1, 0, false},
      {0, 0, 0, -1, false},     {0, 0, 0, 384, false},     {0, INT16_MIN, 0, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(validvoice(c.channel, c.msb, c.lsb, c.program), c.valid)
        << c.channel << " " << c.msb << " " << c.lsb << " " << c.program;
}

TEST(VoiceName, FindVoice) {
  const VoiceEntry rows[] = {{0, 1, "first"}, {1, 0, "swapped"}, {0, 1, "second"}, {5, 9, "x"}};
  struct Case {
    const VoiceEntry* table;
    int16_t count, program, bank;
    const char* expected;
  } cases[] = {
      {rows, 4, 0, 1, "first"},  // the first match wins
      {rows, 4, 1, 0, "swapped"},
      {rows, 4, 0, 0, nullptr},  // program matches, bank does not
      {rows, 4, 5, 9, "x"},
      {rows, 3, 5, 9, nullptr},  // only count rows are searched
      {rows, 0, 0, 1, nullptr},
      {rows, -1, 0, 1, nullptr},
      {nullptr, 4, 0, 1, nullptr},
      {rows, 4, 256, 1, nullptr},  // no narrowing to the 8-bit fields
      {rows, 4, 5, 265, nullptr},
      {rows, 4, -256, 1, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(findvoice(c.table, c.count, c.program, c.bank)), show(c.expected))
        << c.count << " " << c.program << " " << c.bank;
}

enum Fn { gm, gs, xg, any0, any1, any2, any3 };

const char* lookup(Fn fn, int16_t ch, int16_t msb, int16_t lsb, int16_t prog) {
  switch (fn) {
    case gm: return gmvoicename(ch, msb, lsb, prog);
    case gs: return gsvoicename(ch, msb, lsb, prog);
    case xg: return xgvoicename(ch, msb, lsb, prog);
    default: return voicename(ch, msb, lsb, prog, int16_t(fn - any0));
  }
}

TEST(VoiceName, Cases) {
  struct Case {
    Fn fn;
    int16_t channel, msb, lsb, program;
    const char* expected;
  } cases[] = {
      // GM: the banks play no part; channel 9 is one kit.
      {gm, 0, 0, 0, 0, "GrandPno"},
      {gm, 0, 55, -3, 127, "Gunshot"},
      {gm, 0, 500, 500, 81, "Saw   Ld"},
      {gm, 0, 0, 0, -5, "GrandPno"},
      {gm, 9, 0, 0, 57, "GM Drums"},
      {gm, 9, 0, 0, 128, nullptr},
      {gm, 0, 0, 0, 128, nullptr},
      {gm, 16, 0, 0, 0, nullptr},
      {gm, -1, 0, 0, 0, nullptr},
      // GS.
      {gs, 0, 8, 0, 0, "GrndPnoK"},
      {gs, 0, 8, 3, 0, nullptr},  // names only with LSB 0
      {gs, 0, 8, -3, 0, "GrndPnoK"},
      {gs, 0, 0, 0, 0, nullptr},  // bank 0 is GM's
      {gs, 0, 127, 0, 0, "a.piano1"},
      {gs, 0, 126, 0, 0, "A-Piano1"},
      {gs, 0, 8, 0, 127, nullptr},
      {gs, 0, -1, 0, 0, nullptr},  // negative MSB is bank 0
      {gs, 0, 128, 0, 0, nullptr},
      {gs, 0, 8, 128, 0, nullptr},
      {gs, 15, 2, 0, 127, "LaserGun"},
      {gs, 9, 0, 0, 0, "Standard"},
      {gs, 9, 8, 5, 8, "Room"},  // kits by program alone
      {gs, 9, 0, 0, 127, "GM"},
      {gs, 9, 0, 0, -1, "Standard"},
      {gs, 9, 0, 0, 1, nullptr},
      {gs, 9, 0, 0, 128, nullptr},
      {gs, 16, 8, 0, 0, nullptr},
      // XG.
      {xg, 0, 0, 1, 0, "GrndPnoK"},
      {xg, 0, 64, 1, 0, "GrndPnoK"},   // the LSB bank answers before the MSB table
      {xg, 0, 127, 1, 0, "GrndPnoK"},
      {xg, 0, 127, 0, 0, "Standard"},  // no LSB 0 voice: the MSB table answers
      {xg, 0, 64, 0, 1, "CuttngNz2"},
      {xg, 0, 0, 0, 0, nullptr},
      {xg, 0, -1, 0, 0, nullptr},  // negative MSB is 0 on a normal channel
      {xg, 0, 0, -1, 0, nullptr},
      {xg, 0, 0, -1, -1, nullptr},
      {xg, 0, -1, 1, -1, "GrndPnoK"},
      {xg, 0, 0, 101, 119, "RevTom2"},
      {xg, 0, 0, 128, 0, nullptr},
      {xg, 0, 128, 1, 0, nullptr},  // out of range even though the MSB is not consulted
      {xg, 9, -1, 0, 0, "Standard"},  // negative MSB is 127 on the drum channel
      {xg, 9, 0, 0, 0, nullptr},
      {xg, 9, 127, 1, 0, "Standard"},  // no LSB variations on the drum channel
      {xg, 9, 0, 1, 0, nullptr},
      {xg, 9, 127, 0, 1, "Standrd2"},
      {xg, 9, 126, 0, 1, "SFX2"},
      {xg, 9, 64, 0, 115, "FireWork"},
      {xg, 9, 127, 0, 128, nullptr},
      {xg, 16, 127, 0, 0, nullptr},
      {xg, -1, -1, 0, 0, nullptr},
      // The dispatcher.
      {any1, 9, 0, 0, 0, "Standard"},
      {any1, 9, 0, 0, 1, "GM Drums"},
      {any1, 0, 8, 0, 0, "GrndPnoK"},
      {any1, 0, 8, 1, 0, "GrandPno"},
      {any2, 9, -1, 0, 0, "Standard"},
      {any2, 9, 0, 0, 0, "GM Drums"},
      {any2, 0, 127, 0, 0, "Standard"},
      {any2, 0, 64, 1, 0, "GrndPnoK"},
      {any2, 0, 0, 1, 0, "GrndPnoK"},
      {any2, 0, 0, 0, 5, "ElPiano2"},
      {any0, 0, 8, 0, 0, "GrandPno"},
      {any0, 9, 127, 0, 1, "GM Drums"},
      {any3, 0, 8, 0, 0, "GrandPno"},  // an unknown standard is GM
      {any0, 16, 0, 0, 0, nullptr},
      {any0, 0, 0, 0, 128, nullptr},
      {any0, 0, 0, 0, -5, "GrandPno"},
      {any1, 0, 0, 0, 128, nullptr},
      {any2, 16, 127, 0, 0, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(lookup(c.fn, c.channel, c.msb, c.lsb, c.program)), show(c.expected))
        << "fn " << c.fn << " (" << c.channel << ", " << c.msb << ", " << c.lsb << ", "
        << c.program << ")";
  EXPECT_EQ(show(voicename(0, 0, 0, 0, -1)), "\"GrandPno\"");
  EXPECT_EQ(show(voicename(0, 8, 0, 0, INT16_MAX)), "\"GrandPno\"");
}

// Every row can be reached through the lookup that owns its table, and it is the row itself
// that answers.
TEST(VoiceName, EveryRowIsFound) {
  for (int16_t p = 0; p < 128; p++) {
    EXPECT_EQ(gmvoicename(0, 0, 0, p), gmnames[p + 1]);
    EXPECT_EQ(gmvoicename(15, 0, 0, p), gmnames[p + 1]);
  }
  for (const VoiceEntry& r : gsdrums) EXPECT_EQ(gsvoicename(9, 0, 0, r.program), r.name);
  for (const VoiceEntry& r : gsvoices) {
    EXPECT_EQ(gsvoicename(0, r.bank, 0, r.program), r.name) << r.name;
    EXPECT_EQ(voicename(3, r.bank, 0, r.program, GS), r.name) << r.name;
  }
  for (const VoiceEntry& r : xgvoices) {
    EXPECT_EQ(xgvoicename(0, 0, r.bank, r.program), r.name) << r.name;
    EXPECT_EQ(voicename(14, 0, r.bank, r.program, XG), r.name) << r.name;
  }
  for (const VoiceEntry& r : xgbankvoices) {
    EXPECT_EQ(xgvoicename(9, r.bank, 0, r.program), r.name) << r.name;
    EXPECT_EQ(xgvoicename(9, r.bank, 77, r.program), r.name) << r.name;
  }
}

// Voice stepping walks a bank or kit number and skips every value without a name.
TEST(VoiceName, NamedStepsOfOneVoice) {
  struct Case {
    const char* what;
    int16_t channel, standard;
    int16_t msb, lsb, program;  // -1 marks the value that steps
    std::set<int> named;
  } cases[] = {
      {"GS banks of program 0", 0, GS, -1, 0, 0, {8, 16, 126, 127}},
      {"GS banks of program 0, LSB 1", 0, GS, -1, 1, 0, {}},
      {"GS banks of program 98", 4, GS, -1, 0, 98,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 127}},
      {"GS kits", 9, GS, 0, 0, -1, {0, 8, 16, 24, 25, 32, 40, 48, 56, 127}},
      {"XG banks of program 0", 0, XG, 0, -1, 0, {1, 18, 40, 41}},
      {"XG kits", 9, XG, 127, 0, -1, {0, 1, 8, 16, 24, 25, 32, 40, 48}},
      {"XG effect kits", 9, XG, 126, 0, -1, {0, 1}},
  };
  for (const Case& c : cases) {
    std::set<int> named;
    for (int16_t v = 0; v < 128; v++) {
      int16_t msb = c.msb < 0 ? v : c.msb, lsb = c.lsb < 0 ? v : c.lsb;
      int16_t prog = c.program < 0 ? v : c.program;
      const char* name = c.standard == GS ? gsvoicename(c.channel, msb, lsb, prog)
                                                    : xgvoicename(c.channel, msb, lsb, prog);
      if (name) named.insert(v);
    }
    EXPECT_EQ(named, c.named) << c.what;
  }
}

// Whatever the banks say, a valid channel and program always have a label.
TEST(VoiceName, AlwaysANameForAValidVoice) {
  const int16_t banks[][2] = {{0, 0}, {127, 0}, {64, 1}, {126, 127}, {-1, -1}, {8, 40}};
  for (int16_t standard : {GM, GS, XG, int16_t(7)})
    for (int16_t ch = 0; ch < 16; ch++)
      for (const auto& b : banks)
        for (int16_t p = 0; p < 128; p++) {
          const char* name = voicename(ch, b[0], b[1], p, standard);
          ASSERT_NE(name, nullptr) << standard << " " << ch << " " << b[0] << " " << p;
          ASSERT_GT(std::strlen(name), 0u);
        }
}

}  // namespace
