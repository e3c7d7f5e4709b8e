// Copies of the real files of Debian's openttd-openmsx package through MidiCopy and MidiWriter,
// checked two ways: read back by smfkit, event by event at absolute times against the source;
// and read by midicsv, against midicsv on the source after the writer's normalisations. Channel
// drops and maps are checked on the same files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/midi/corpus.h"
#include "tests/midi/eventlog.h"
#include "tests/support/runprog.h"

namespace {

// One copy of file in the folder, with the map applied to the copier. 1 when it was made.
int16_t copyto(const std::string& file, const std::string& out, const int16_t (&map)[16]) {
  MidiCopy copy(file.c_str(), nullptr);
  MidiWriter writer(out.c_str());
  copy.setdest(&writer);
  for (int16_t c = 0; c < 16; c++) {
    if (map[c] < 0) copy.dropchannel(c);
    else copy.mapchannel(c, map[c]);
  }
  const int16_t read = copy.readfile();
  return writer.close() && read;
}

std::vector<std::string> lines(const std::vector<LoggedEvent>& ev) {
  std::vector<std::string> out;
  for (const LoggedEvent& e : ev) out.push_back(e.str());
  return out;
}

// The first difference of two event lists, or "" when they are equal.
std::string firstdifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  if (i == a.size() && i == b.size()) return {};
  return "first difference at event " + std::to_string(i) + " of " + std::to_string(a.size()) +
         " / " + std::to_string(b.size()) + "\n  expected: " + (i < a.size() ? a[i] : "(end)") +
         "\n  copy:     " + (i < b.size() ? b[i] : "(end)");
}

constexpr int16_t identity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST(CopyCorpus, CopiesReadBackAsTheirSources) {
  const std::vector<std::string> files = corpus();
  ASSERT_FALSE(files.empty()) << "no MIDI files from Debian package openttd-openmsx";
  // Drums dropped, channels 1 and 2 swapped, 4 merged into 3 (0-based).
  const int16_t remap[16] = {0, 2, 1, 3, 3, 5, 6, 7, 8, -1, 10, 11, 12, 13, 14, 15};
  TempDir dir;
  size_t events = 0, dropped = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EventLog source(file.c_str(), nullptr, BS_READ);
    ASSERT_EQ(source.readfile(), 1);
    for (const int16_t(*map)[16] : {&identity, &remap}) {
      const std::string out = dir / "copy.mid";
      ASSERT_EQ(copyto(file, out, *map), 1);
      EventLog copy(out.c_str(), nullptr, BS_READ);
      copy.ofcopy = true;
      ASSERT_EQ(copy.readfile(), 1);
      EXPECT_EQ(copy.errors, 0);
      EXPECT_EQ(copy.fmt, source.fmt);
      EXPECT_EQ(copy.count, source.count);
      EXPECT_EQ(copy.division, source.division);
      EXPECT_EQ(copy.endoftracks, std::vector<int>(source.count, 1));
      const std::vector<LoggedEvent> expect = source.remapped(*map);
      EXPECT_EQ(firstdifference(lines(expect), lines(copy.events)), "");
      if (map == &remap) dropped += source.events.size() - expect.size();
    }
    events += source.events.size();
  }
  EXPECT_GT(dropped, 0u);  // the drop had something to do
  std::printf("%zu files, %zu events copied, %zu dropped in the remapped copies\n", files.size(),
              events, dropped);
}

// midicsv's records with the writer's normalisations undone: a note off with velocity 0 is a
// note on with velocity 0, end of track records go (the writer writes one per track, where it
// ends), and so on for the kinds the corpus holds. What midicsv makes of running status does
// not show in its records at all.
std::vector<std::string> normalised(const std::string& csv) {
  std::vector<std::string> out;
  std::stringstream in(csv);
  std::string l;
  while (std::getline(in, l)) {
    if (l.empty()) continue;
    std::vector<std::string> f;
    std::stringstream fields(l);
    std::string x;
    while (std::getline(fields, x, ',')) f.push_back(x.substr(x.find_first_not_of(' ')));
    if (f.size() >= 3 && f[2] == "End_track") continue;
    if (f.size() == 6 && f[2] == "Note_off_c" && f[5] == "0") f[2] = "Note_on_c";
    std::string s;
    for (const std::string& v : f) s += (s.empty() ? "" : ", ") + v;
    out.push_back(s);
  }
  return out;
}

TEST(CopyCorpus, MidicsvReadsTheCopyAsTheSource) {
  const std::string midicsv = onpath("midicsv");
  ASSERT_FALSE(midicsv.empty()) << "midicsv is not installed (Debian package midicsv)";
  const std::vector<std::string> files = corpus();
  ASSERT_FALSE(files.empty()) << "no MIDI files from Debian package openttd-openmsx";
  TempDir dir;
  size_t records = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string out = dir / "copy.mid";
    ASSERT_EQ(copyto(file, out, identity), 1);
    RunResult a = runprog(midicsv, {file}), b = runprog(midicsv, {out});
    ASSERT_EQ(a.exitcode, 0) << a.err;
    ASSERT_EQ(b.exitcode, 0) << b.err;
    EXPECT_EQ(b.err, "");
    std::vector<std::string> want = normalised(a.out), got = normalised(b.out);
    EXPECT_EQ(firstdifference(want, got), "");
    records += want.size();
  }
  std::printf("%zu files, %zu midicsv records compared\n", files.size(), records);
}

}  // namespace
