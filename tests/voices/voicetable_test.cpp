// The constant tables: their sizes, the shape of every row, and names whose punctuation is easy
// to get wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "voices/voicetable.h"

namespace {

// Checks the constant voice tables directly, without going through the lookup functions: row
// counts, printable labels, unique keys, rows per bank and the exact spelling of chosen names. The
// list of tables lets one loop apply the same row rules to the four VoiceEntry tables. gmnames
// holds bare strings with no key, so only its size, labels and spellings are checked. The spelling
// tests find their rows by exact program and bank through a small search of their own, so lookup
// rules such as fallbacks cannot hide a wrong row.
struct Table {
  const char* what;
  const VoiceEntry* rows;
  int16_t count;
};

const Table tables[] = {
    {"gsdrums", gsdrums, gsdrumcount},
    {"gsvoices", gsvoices, gsvoicecount},
    {"xgvoices", xgvoices, xgvoicecount},
    {"xgbankvoices", xgbankvoices, xgbankvoicecount},
};

// A label cell holds at most 9 characters; anything outside printable ASCII is a slip.
void expectlabel(const char* name) {
  // A failed ASSERT returns from this helper only, which keeps strlen off a null name while the
  // caller goes on with the next row.
  ASSERT_NE(name, nullptr);
  size_t n = std::strlen(name);
  EXPECT_GE(n, 1u);
  EXPECT_LE(n, 9u) << name;
  // Where char is signed, a byte of 0x80 or more is negative and fails the first test; where it is
  // unsigned, it fails the second.
  for (size_t i = 0; i < n; i++) EXPECT_TRUE(name[i] >= 0x20 && name[i] < 0x7F) << name;
}

TEST(VoiceTable, Sizes) {
  // One drum label at index 0 and then 128 programs, so program p is at p + 1.
  EXPECT_EQ(gmnamecount, 129);
  EXPECT_EQ(gsdrumcount, 10);
  EXPECT_EQ(gsvoicecount, 448);
  EXPECT_EQ(xgvoicecount, 357);
  EXPECT_EQ(xgbankvoicecount, 60);
  EXPECT_EQ(sizeof gmnames / sizeof gmnames[0], 129u);
  EXPECT_EQ(sizeof gsvoices / sizeof gsvoices[0], 448u);
}

// Every row filled in (a short initialiser list leaves null names at the end), in range, and
// each key once, so that the first match of a linear search is the only one.
TEST(VoiceTable, RowsAreCompleteAndKeysUnique) {
  for (const Table& t : tables) {
    SCOPED_TRACE(t.what);
    // Made anew for each table: the same program and bank may appear in two tables, but not twice
    // in one.
    std::set<std::pair<int, int>> keys;
    for (int16_t i = 0; i < t.count; i++) {
      const VoiceEntry& r = t.rows[i];
      SCOPED_TRACE(i);
      expectlabel(r.name);
      EXPECT_LE(r.program, 127);
      EXPECT_LE(r.bank, 127);
      // The drum kits are found by program alone.
      int bank = t.rows == gsdrums ? 0 : r.bank;
      // insert reports false for a key already present. With the bank forced to 0 for gsdrums, two
      // kits sharing a program fail even if their banks differ.
      EXPECT_TRUE(keys.insert({r.program, bank}).second) << int(r.program) << "/" << bank;
    }
  }
  for (int16_t i = 0; i < gmnamecount; i++) expectlabel(gmnames[i]);
}

// Which banks each table holds and how many rows each has.
TEST(VoiceTable, RowsPerBank) {
  struct Case {
    const VoiceEntry* rows;
    int16_t count;
    int bank, expected;
  } cases[] = {
      {gsvoices, gsvoicecount, 1, 49},     {gsvoices, gsvoicecount, 8, 57},
      {gsvoices, gsvoicecount, 40, 2},     {gsvoices, gsvoicecount, 126, 65},
      {gsvoices, gsvoicecount, 127, 127},  {gsvoices, gsvoicecount, 0, 0},
      {gsvoices, gsvoicecount, 12, 0},     {xgvoices, xgvoicecount, 1, 10},
      {xgvoices, xgvoicecount, 40, 27},    {xgvoices, xgvoicecount, 64, 50},
      {xgvoices, xgvoicecount, 101, 2},    {xgvoices, xgvoicecount, 0, 0},
      {xgbankvoices, xgbankvoicecount, 64, 49},
      {xgbankvoices, xgbankvoicecount, 126, 2},
      {xgbankvoices, xgbankvoicecount, 127, 9},
  };
  for (const Case& c : cases) {
    int n = 0;
    // The comparison adds 1 or 0. The cases that expect 0 pin down banks that must stay empty,
    // such as bank 0.
    for (int16_t i = 0; i < c.count; i++) n += c.rows[i].bank == c.bank;
    EXPECT_EQ(n, c.expected) << "bank " << c.bank;
  }
  std::set<int> gsbanks, xgbanks;
  for (int16_t i = 0; i < gsvoicecount; i++) gsbanks.insert(gsvoices[i].bank);
  for (int16_t i = 0; i < xgvoicecount; i++) xgbanks.insert(xgvoices[i].bank);
  // Comparing whole sets catches banks that no case above counts: a gsvoices row mistyped with
  // bank 25 for 12 passes here, but one with bank 12 does not.
  EXPECT_EQ(gsbanks, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25,
                                    26, 32, 33, 40, 126, 127}));
  EXPECT_EQ(xgbanks, (std::set<int>{1,  3,  6,  8,  12, 14, 16, 17, 18, 19, 20, 24, 25, 27, 28,
                                    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 45, 64, 65,
                                    66, 67, 68, 69, 70, 71, 72, 96, 97, 98, 99, 100, 101}));
}

const char* row(const VoiceEntry* rows, int16_t count, int program, int bank) {
  for (int16_t i = 0; i < count; i++)
    if (rows[i].program == program && rows[i].bank == bank) return rows[i].name;
  return nullptr;
}

TEST(VoiceTable, NamesKeepBlanksAndPunctuation) {
  struct Case {
    const char* got;
    const char* expected;
  } cases[] = {
      {gmnames[0], "GM Drums"},
      {gmnames[1], "GrandPno"},
      {gmnames[8], "Clavi."},
      {gmnames[82], "Saw   Ld"},
      {gmnames[88], "Bass &Ld"},
      {gmnames[90], "Warm  Pd"},
      {gmnames[95], "Halo  Pd"},
      {gmnames[128], "Gunshot"},
      {row(gsdrums, gsdrumcount, 127, 0), "GM"},
      {row(gsvoices, gsvoicecount, 2, 1), "ElGrPno1"},
      {row(gsvoices, gsvoicecount, 87, 1), "Big&Low"},
      {row(gsvoices, gsvoicecount, 48, 126), "TP/TRB-1"},
      {row(gsvoices, gsvoicecount, 4, 126), "A-Piano6"},
      {row(gsvoices, gsvoicecount, 5, 126), "A-Piano6"},
      {row(gsvoices, gsvoicecount, 103, 126), "xylophen"},
      {row(gsvoices, gsvoicecount, 34, 127), "choir pd"},
      {row(gsvoices, gsvoicecount, 62, 127), "electgtr2"},
      {row(gsvoices, gsvoicecount, 127, 127), "eftjngl"},
      {row(xgvoices, xgvoicecount, 25, 40), "Nylon&Stl"},
      {row(xgvoices, xgvoicecount, 5, 41), "DX+Analg"},
      {row(xgvoices, xgvoicecount, 119, 101), "RevTom2"},
      {row(xgbankvoices, xgbankvoicecount, 1, 64), "CuttngNz2"},
      {row(xgbankvoices, xgbankvoicecount, 48, 127), "Classic"},
  };
  for (const Case& c : cases) {
    // Stops before a null reaches the comparison; the expected label is printed because there is
    // no found name to show.
    ASSERT_NE(c.got, nullptr) << c.expected;
    EXPECT_STREQ(c.got, c.expected);
  }
}

TEST(VoiceTable, NameWithADoubleQuote) {
  const char* name = row(xgvoices, xgvoicecount, 16, 40);
  ASSERT_NE(name, nullptr);
  // Spelled out character by character, so the expected value does not depend on how a quote is
  // escaped inside a string literal.
  EXPECT_EQ(std::string(name), std::string({'1', '6', '+', '2', '"', '2', '/', '3'}));
}

}  // namespace
