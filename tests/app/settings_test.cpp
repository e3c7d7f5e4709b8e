#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/program.h"
#include "tests/app/modecalls.h"

namespace {

// One folder per test; a fresh program per test and per row of a table.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.empty()) << "a second folder: TearDown would remove only the last";
    char tmpl[] = "/tmp/keyrelay-cfg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fresh();
  }
  void TearDown() override { std::system(("chmod -R u+w " + dir + " && rm -rf " + dir).c_str()); }
  void fresh() {
    program_.reset();
    program_.emplace();
  }

  std::string file(const std::string& text, const char* name = "k.cfg") {
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Reads one line; returns what went to stderr with the file name taken out.
  std::string readline(const std::string& line) {
    std::string path = file(line + "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(readcfg(path.c_str()), 1);
    std::string err = testing::internal::GetCapturedStderr();
    if (err.rfind(path + ": ", 0) == 0) err = err.substr(path.size() + 2);
    return err;
  }

  std::string dir;

 private:
  std::optional<ScopedProgram> program_;
};

TEST_F(Settings, ReaderLineByLine) {
  const struct {
    const char* line;
    const char* err;  // "" for no message
    int16_t prog3, layout, spec;
  } cases[] = {
      {"midispec=gs", "", 0, 0, GS},
      {"MidiSpec=  xg trailing", "", 0, 0, XG},
      {"MidiSpec=AB", "Unknown MidiSpec AB\n", 0, 0, GM},
      {"MidiSpec = GS", "Illegal line MidiSpec = GS\n", 0, 0, GM},
      {"Program3=", "", 0, 0, GM},
      {"Program3= 12", "", 12, 0, GM},
      {"  program3=12 and more  ", "", 12, 0, GM},
      {"Program3 =12", "'=' expected in Program3 =12\n", 0, 0, GM},
      {"Program 3=12", "No channel specified in Program 3=12\n", 0, 0, GM},
      {"Program17=1", "Channel must be 1-16 in Program17=1\n", 0, 0, GM},
      {"Program0=1", "Channel must be 1-16 in Program0=1\n", 0, 0, GM},
      {"Program99999999999=1", "Channel must be 1-16 in Program99999999999=1\n", 0, 0, GM},
      {"Program3=200", "value 0-127 expected in Program3=200\n", 0, 0, GM},
      {"Program3=99999999999", "value 0-127 expected in Program3=99999999999\n", 0, 0, GM},
      {"Program3=x", "value 0-127 expected in Program3=x\n", 0, 0, GM},
      {"Progra", "Channel must be 1-16 in Progra\n", 0, 0, GM},
      {"KeyLayout=2", "KeyLayout must be 0 or 1\n", 0, 0, GM},
      {"KeyLayout=x", "KeyLayout must be 0 or 1\n", 0, 0, GM},
      {"KeyLayout=1abc", "", 0, 1, GM},
      {"KeyLayout=", "", 0, 0, GM},
      {" \t ", "", 0, 0, GM},
      {"; a comment", "Illegal line ; a comment\n", 0, 0, GM},
  };
  for (const auto& c : cases) {
    fresh();
    kr().keylayout = 0;  // not the default, so that a line setting 1 shows
    EXPECT_EQ(readline(c.line), c.err) << c.line;
    EXPECT_EQ(kr().program[2], c.prog3) << c.line;
    EXPECT_EQ(kr().keylayout, c.layout) << c.line;
    EXPECT_EQ(kr().midispec, c.spec) << c.line;
  }
}

TEST_F(Settings, MidiSpecSetsOneFlagAndResetsTheVoices) {
  kr().sendgm = true;
  std::string path = file("Program1=5\nMSBank2=3\nMidiSpec=XG\nLSBank4=7\n");
  readcfg(path.c_str());
  EXPECT_FALSE(kr().sendgm);
  EXPECT_FALSE(kr().sendgs);
  EXPECT_TRUE(kr().sendxg);
  EXPECT_EQ(kr().program[0], 0);  // wiped by the MidiSpec line after it
  EXPECT_EQ(kr().msbank[1], 0);
  EXPECT_EQ(kr().msbank[9], 127);
  EXPECT_EQ(kr().lsbank[3], 7);
}

TEST_F(Settings, LongLinesAreReadInPieces) {
  // 260 characters: the first 255 are one line, the rest another.
  std::string line = "Program1=9" + std::string(245, ' ') + "hello";
  EXPECT_EQ(readline(line), "Illegal line hello\n");
  EXPECT_EQ(kr().program[0], 9);
}

TEST_F(Settings, WrittenFileHasFiftyLinesAndReadsBack) {
  kr().midispec = GS;
  resetvoices();
  for (int c = 0; c < 16; c++) {
    kr().msbank[c] = int16_t(c);
    kr().program[c] = int16_t(100 + c);
  }
  kr().lsbank[9] = 127;
  kr().keylayout = 1;
  std::string path = dir + "/out.cfg";
  ASSERT_EQ(writecfg(path.c_str()), 1);
  std::string text = slurp(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50);
  EXPECT_EQ(text.rfind("MidiSpec=GS\nMSBank1=0\nLSBank1=0\nProgram1=100\n", 0), 0u);
  EXPECT_NE(text.find("\nLSBank10=127\n"), std::string::npos);
  EXPECT_NE(text.find("\nProgram16=115\nKeyLayout=1\n"), std::string::npos);

  kr().midispec = GM;
  resetvoices();
  kr().keylayout = 0;
  testing::internal::CaptureStderr();
  readcfg(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(kr().midispec, GS);
  EXPECT_TRUE(kr().sendgs);
  EXPECT_EQ(kr().keylayout, 1);
  for (int c = 0; c < 16; c++) {
    EXPECT_EQ(kr().msbank[c], c);
    EXPECT_EQ(kr().program[c], 100 + c);
  }
  EXPECT_EQ(kr().lsbank[9], 127);
}

TEST_F(Settings, NoNameOrNoFile) {
  EXPECT_EQ(readcfg(nullptr), 0);
  EXPECT_EQ(readcfg(""), 0);
  EXPECT_EQ(readcfg((dir + "/missing.cfg").c_str()), 0);
  EXPECT_EQ(writecfg(nullptr), 0);
  EXPECT_EQ(writecfg(""), 0);
  EXPECT_EQ(writecfg((dir + "/no/such/dir.cfg").c_str()), 0);
}

TEST_F(Settings, FailedWriteKeepsTheOldFile) {
  std::string path = file("MidiSpec=XG\n");
  {
    // The disk fills up after 100 bytes of the new file.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit tiny = {100, old.rlim_max};  // the soft limit only, so it can be raised again
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tiny);
    int r = writecfg(path.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(slurp(path), "MidiSpec=XG\n");
  }
  if (geteuid() != 0) {  // root writes into read-only folders and files
    chmod(dir.c_str(), 0555);
    EXPECT_EQ(writecfg(path.c_str()), 0);
    EXPECT_EQ(slurp(path), "MidiSpec=XG\n");
    chmod(dir.c_str(), 0755);
    chmod(path.c_str(), 0444);  // a write-protected file is kept, though its folder is writable
    EXPECT_EQ(writecfg(path.c_str()), 0);
    EXPECT_EQ(slurp(path), "MidiSpec=XG\n");
  }
  EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 1").c_str()), 0) << "temporary left";
}

TEST_F(Settings, WriteReplacesTheFileWholeAndKeepsItsLinkAndMode) {
  std::string target = file("old\n", "real.cfg");
  chmod(target.c_str(), 0640);
  std::string link = dir + "/link.cfg";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(writecfg(link.c_str()), 1);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(slurp(target).rfind("MidiSpec=GM\n", 0), 0u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 2").c_str()), 0);
}

// The umask belongs to every thread of the process (the MIDI links' among them): the writer
// leaves it alone, and a new file still gets the mode it gives.
TEST_F(Settings, NewFileTakesItsModeFromTheUmaskWithoutChangingIt) {
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
    mode_t old = umask(mask);
    int calls = modecalls::umasks;
    std::string path = dir + "/new" + std::to_string(mask) + ".cfg";
    int r = writecfg(path.c_str());
    int during = modecalls::umasks - calls;
    umask(old);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(during, 0) << "umask changed while writing";
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
  }
}

// A file that would not get the old file's mode does not replace it.
TEST_F(Settings, FailedModeChangeKeepsTheOldFile) {
  std::string path = file("MidiSpec=XG\n");
  chmod(path.c_str(), 0604);
  modecalls::fchmoderror = EIO;
  int r = writecfg(path.c_str());
  modecalls::fchmoderror = 0;
  EXPECT_EQ(r, 0);
  EXPECT_EQ(slurp(path), "MidiSpec=XG\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 1").c_str()), 0) << "temporary left";
}

TEST(StringHelpers, TrimAndSkip) {
  char a[] = " \t\r\n x y \v\f ";
  EXPECT_STREQ(skipblanks(a), "x y \v\f ");
  trim(a);
  EXPECT_STREQ(a, "x y");
  char b[] = "   ";
  trim(b);
  EXPECT_STREQ(b, "");
  EXPECT_EQ(skipblanks(nullptr), nullptr);
}

}  // namespace
