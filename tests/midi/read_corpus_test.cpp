// The real files of Debian's openttd-openmsx package read three ways that must give the same
// calls: from memory, where the reader reads the stream's window straight; from a file through
// the usual 8192-byte window and its refills; and through a peek of its own, read by read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/midi/corpus.h"
#include "tests/midi/smfbuild.h"

namespace {

template <class Reader>
std::vector<std::string> calls(Reader& r) {
  r.withdeltas = r.withprogress = r.withtimes = true;
  const int16_t ok = r.readfile();
  r.calls.push_back("result " + std::to_string(ok));
  return r.calls;
}

TEST(ReadCorpus, WindowFileStreamAndPeekReadTheSame) {
  const std::vector<std::string> files = corpus();
  ASSERT_FALSE(files.empty()) << "no MIDI files from Debian package openttd-openmsx";
  size_t lines = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::ifstream in(file, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    Recorder memory(bytes);
    Recorder stream(file.c_str(), BS_READ);
    RecorderOf<OwnPeek<MidiFile>> bypeek(bytes);
    const std::vector<std::string> expected = calls(bypeek);
    EXPECT_EQ(expected.back(), "result 1");
    EXPECT_EQ(calls(memory), expected);
    EXPECT_EQ(calls(stream), expected);
    lines += expected.size();
  }
  EXPECT_GT(lines, 100000u);
}

}  // namespace
