#include "app/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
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
#include "tests/support/testfiles.h"
#include "tests/support/waituntil.h"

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

// A line longer than the reader's 255 characters is one line all the same: reported once
// and skipped whole, never cut into pieces that are read as lines of their own.
TEST_F(Settings, LongLinesAreReportedOnceAndSkippedWhole) {
  const std::string pad255 = "Program1=9" + std::string(245, ' ');  // exactly 255: still read
  std::string text = std::string(255, 'x') + "Program5=12\n" +                  // 266
                     "Program2=3" + std::string(245, ' ') + "Program6=1\n" +  // 265
                     "Program3=4\n" + pad255 + "\n" + std::string(100000, 'y');  // ends unended
  std::string path = file(text);
  testing::internal::CaptureStderr();
  EXPECT_EQ(readcfg(path.c_str()), 1);
  std::string too = path + ": Line longer than 255 characters\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), too + too + too);
  EXPECT_EQ(kr().program[4], 0);
  EXPECT_EQ(kr().program[1], 0);
  EXPECT_EQ(kr().program[5], 0);
  EXPECT_EQ(kr().program[2], 4);
  EXPECT_EQ(kr().program[0], 9);
}

// Bytes of the file that a terminal would act on are shown escaped, the file name's too.
TEST_F(Settings, ReportsShowBytesThatAreNotPrintableEscaped) {
  const struct {
    std::string line, err;
  } cases[] = {
      {"\x1b]0;owned\x07", "Illegal line \\x1b]0;owned\\x07\n"},
      {"\x1b[2J\x1b[31mred", "Illegal line \\x1b[2J\\x1b[31mred\n"},
      {"Program3=\x9b" "1", "value 0-127 expected in Program3=\\x9b1\n"},
      {"Program\r3=1", "No channel specified in Program\\x0d3=1\n"},
      {"MidiSpec=\x1bX", "Unknown MidiSpec \\x1bX\n"},
      {"caf\xc3\xa9\tdel\x7f", "Illegal line caf\\xc3\\xa9\\x09del\\x7f\n"},
      {"back\\slash", "Illegal line back\\\\slash\n"},
  };
  for (const auto& c : cases) {
    fresh();
    EXPECT_EQ(readline(c.line), c.err) << c.err;
  }
  std::string path = file("bad\n", "k\x1b[1m.cfg");
  testing::internal::CaptureStderr();
  readcfg(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), dir + "/k\\x1b[1m.cfg: Illegal line bad\n");
}

// A line that reads as a setting, in a file that is binary all the same.
const std::string kBinary("Program3=7\n\x01\x00\x02\n", 15);

// A file that is no settings file gets one line instead of one a line, and nothing of it is
// taken; a settings file with bad lines is read as ever.
TEST_F(Settings, ReaderTellsAFileOfSomethingElseInOneLine) {
  const std::string other = ": not a settings file; settings not read\n";
  const struct {
    const char* what;
    std::string text, err;
    int16_t prog3;
  } cases[] = {
      {"a MIDI file", kTinySong, other, 0},
      {"a setting among binary bytes", kBinary, other, 0},
      {"text of other things", "Shopping\n\nmilk\nbread\neggs\nflour\n", other, 0},
      {"a few bad lines and no setting", "a\nb\nc\nd\n",
       ": Illegal line a\n: Illegal line b\n: Illegal line c\n: Illegal line d\n", 0},
      {"many bad lines and one setting", "a\nb\nc\nd\ne\nProgram3=7\n",
       ": Illegal line a\n: Illegal line b\n: Illegal line c\n: Illegal line d\n"
       ": Illegal line e\n",
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    std::string path = file(c.text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readcfg(path.c_str()), 1);
    std::string err = testing::internal::GetCapturedStderr();
    std::string want;
    for (size_t at = 0, nl; (nl = c.err.find('\n', at)) != std::string::npos; at = nl + 1)
      want += path + c.err.substr(at, nl + 1 - at);
    EXPECT_EQ(err, want);
    EXPECT_EQ(kr().program[2], c.prog3);
  }
}

// What the writer does with the file it finds: a settings file (or an empty one) is written
// over, one with lines it cannot read is kept whole beside it first, anything else is left.
TEST_F(Settings, WriterWritesOverSettingsOnly) {
  const std::string kept = ": lines it could not read are kept in ", refused =
      ": not a settings file; settings not written\n";
  const struct {
    const char* what;
    std::string text;
    bool written, kept;
  } cases[] = {
      {"empty", "", true, false},
      {"blank lines", "\n  \n\t\n", true, false},
      {"settings", "MidiSpec=XG\nProgram3=7\nProgram4=\n", true, false},
      {"a comment and a blank before '='", "; mine\nMidiSpec = GS\nProgram3=7\n", true, true},
      {"a line too long", std::string(300, 'x') + "\nProgram3=7\n", true, true},
      {"bad lines only", "; mine\nMidiSpec = GS\n", false, false},
      {"a MIDI file", kTinySong, false, false},
      {"a setting among binary bytes", kBinary, false, false},
      {"text of other things", "Shopping\nmilk\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = file(c.text);
    std::string backup = path + "~";
    unlink(backup.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(writecfg(path.c_str()), c.written ? 1 : 0);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.written) {
      EXPECT_EQ(slurp(path).rfind("MidiSpec=GM\nMSBank1=0\n", 0), 0u);
    } else {
      EXPECT_EQ(slurp(path), c.text);
    }
    EXPECT_EQ(err, !c.written ? path + refused : c.kept ? path + kept + backup + "\n" : "");
    if (c.kept)
      EXPECT_EQ(slurp(backup), c.text);
    else
      EXPECT_NE(access(backup.c_str(), F_OK), 0) << "a backup of a file that needs none";
  }
}

// Without a whole copy of the old file beside it, the old file is not written over.
TEST_F(Settings, BackupThatCannotBeWrittenKeepsTheOldFile) {
  const std::string old = "; mine\nProgram3=7\n";
  std::string path = file(old);
  ASSERT_EQ(mkdir((path + "~").c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(writecfg(path.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), path + ": Settings not written: " + path +
                                                        "~: " + std::strerror(EISDIR) + "\n");
  EXPECT_EQ(slurp(path), old);
  if (geteuid() != 0) {  // root reads it all the same
    // A file that cannot be read cannot be judged.
    chmod(path.c_str(), 0200);
    testing::internal::CaptureStderr();
    EXPECT_EQ(writecfg(path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              path + ": Settings not written: " + std::strerror(EACCES) + "\n");
    chmod(path.c_str(), 0600);
    EXPECT_EQ(slurp(path), old);
  }
  EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 2").c_str()), 0) << "temporary left";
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
  EXPECT_EQ(readcfg(dir.c_str()), 0);  // a folder
  testing::internal::CaptureStderr();
  EXPECT_EQ(writecfg(nullptr), 0);
  EXPECT_EQ(writecfg(""), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A write that fails keeps the old file, leaves nothing beside it, and says why in one line.
TEST_F(Settings, FailedWriteKeepsTheOldFileAndSaysWhy) {
  std::string path = file("MidiSpec=XG\n");
  mkdir((dir + "/sub").c_str(), 0755);
  auto attempt = [&](const std::string& name) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(writecfg(name.c_str()), 0) << name;
    return testing::internal::GetCapturedStderr();
  };
  auto says = [](const std::string& name, const char* why) {
    return name + ": Settings not written: " + why + "\n";
  };
  {
    // The disk fills up after 100 bytes of the new file.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit tiny = {100, old.rlim_max};  // the soft limit only, so it can be raised again
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tiny);
    std::string err = attempt(path);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(err, says(path, std::strerror(EFBIG)));
    EXPECT_EQ(slurp(path), "MidiSpec=XG\n");
  }
  std::string missing = dir + "/no/such/dir.cfg";
  EXPECT_EQ(attempt(missing), says(missing, std::strerror(ENOENT)));
  EXPECT_EQ(attempt(dir + "/sub"), says(dir + "/sub", std::strerror(EISDIR)));
  std::string underfile = path + "/x.cfg";
  EXPECT_EQ(attempt(underfile), says(underfile, std::strerror(ENOTDIR)));
  if (geteuid() != 0) {  // root writes into read-only folders and files
    chmod(dir.c_str(), 0555);
    EXPECT_EQ(attempt(path), says(path, std::strerror(EACCES)));
    EXPECT_EQ(slurp(path), "MidiSpec=XG\n");
    chmod(dir.c_str(), 0755);
    chmod(path.c_str(), 0444);  // a write-protected file is kept, though its folder is writable
    EXPECT_EQ(attempt(path), says(path, std::strerror(EACCES)));
    EXPECT_EQ(slurp(path), "MidiSpec=XG\n");
  }
  EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 2").c_str()), 0) << "temporary left";
}

// Renaming a file over a FIFO or a device would replace it (as root, /dev/null for everyone):
// those are written as they are, and a FIFO nobody reads is not waited on.
TEST_F(Settings, FifoIsWrittenInPlace) {
  std::string fifo = dir + "/k.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(writecfg(fifo.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            fifo + ": Settings not written: no process reads the FIFO\n");

  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(writecfg(fifo.c_str()), 1);
  char buf[4096];
  ssize_t n = read(reader, buf, sizeof buf);
  close(reader);
  ASSERT_GT(n, 0);
  std::string got(buf, size_t(n));
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 50);
  EXPECT_EQ(got.rfind("MidiSpec=GM\n", 0), 0u);

  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 1").c_str()), 0) << "file left";
}

TEST_F(Settings, DeviceNodeIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  std::string null = dir + "/null";
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  EXPECT_EQ(writecfg(null.c_str()), 1);
  struct stat st;
  ASSERT_EQ(lstat(null.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  // A block device is not a settings file: left alone with the reason.
  std::string block = dir + "/block";
  ASSERT_EQ(mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 255)), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(writecfg(block.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            block + ": Settings not written: not a regular file\n");
  ASSERT_EQ(lstat(block.c_str(), &st), 0);
  EXPECT_TRUE(S_ISBLK(st.st_mode));
}

// Runs f in a child process; its exit code, or -1 when it had not ended within ms.
int inchild(int (*f)(const char*), const char* arg, int ms) {
  pid_t pid = fork();
  if (pid == 0) _exit(f(arg));
  if (pid < 0) return -1;  // no child: kill(-1) would reach every process of the user
  int st;
  if (waituntil([&] { return waitpid(pid, &st, WNOHANG) == pid; }, ms, 1))
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return -1;
}

// Only a regular file is read: a FIFO would hold the start until someone writes into it, and
// a device such as /dev/zero never ends.
TEST_F(Settings, ReadingAFifoOrDeviceNeverWaits) {
  std::string fifo = dir + "/k.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(inchild(readcfg, fifo.c_str(), 10000), 0) << "a FIFO without a writer";
  int writer = open(fifo.c_str(), O_RDWR);  // one that is open but writes nothing
  EXPECT_EQ(inchild(readcfg, fifo.c_str(), 10000), 0) << "a FIFO with a silent writer";
  close(writer);
  EXPECT_EQ(inchild(readcfg, "/dev/zero", 10000), 0);
  EXPECT_EQ(inchild(readcfg, "/dev/null", 10000), 0);
}

// What an earlier writer left when it was killed between naming its file and renaming it is
// removed at the next write, with or without unnamed files; names that are not ours, or whose
// writer is still there, are left alone.
TEST_F(Settings, StaleTemporariesOfKilledWritersAreRemoved) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  std::string path = dir + "/k.cfg";
  const std::string stale = path + ".krtmp." + std::to_string(gone) + ".0";
  const std::string keep[] = {path + ".krtmp.1.0",  // pid 1 is always there
                              path + ".krtmp." + std::to_string(gone),
                              path + "." + std::to_string(gone) + ".0",
                              dir + "/other.cfg.krtmp." + std::to_string(gone) + ".0"};
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed files" : "no unnamed files");
    file("half", ("k.cfg.krtmp." + std::to_string(gone) + ".0").c_str());
    for (const std::string& k : keep) std::ofstream(k) << "theirs";
    modecalls::notmpfile = !unnamed;
    int r = writecfg(path.c_str());
    modecalls::notmpfile = false;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(slurp(path).rfind("MidiSpec=GM\n", 0), 0u);
    EXPECT_NE(access(stale.c_str(), F_OK), 0) << "stale temporary kept";
    for (const std::string& k : keep) EXPECT_EQ(slurp(k), "theirs") << k;
    EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 5").c_str()), 0) << "new temporary left";
  }
}

TEST_F(Settings, WriteReplacesTheFileWholeAndKeepsItsLinkAndMode) {
  std::string target = file("MidiSpec=XG\n", "real.cfg");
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
  testing::internal::CaptureStderr();
  int r = writecfg(path.c_str());
  modecalls::fchmoderror = 0;
  EXPECT_EQ(r, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            path + ": Settings not written: " + std::strerror(EIO) + "\n");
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
