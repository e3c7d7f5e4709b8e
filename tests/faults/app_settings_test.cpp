// The settings file under faults, through the real binary: a FIFO or a device named as the
// file, writes that cannot succeed, kills in the middle of the write, hostile file content
// and message streams nobody reads.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "tests/faults/app_run.h"
#include "tests/support/testfiles.h"

namespace {

using apprun::Options;

void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

int lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// The file a run without settings writes.
std::string defaults() {
  std::string t = "MidiSpec=GM\n";
  for (int c = 1; c <= 16; c++)
    t += "MSBank" + std::to_string(c) + "=0\nLSBank" + std::to_string(c) + "=0\nProgram" +
         std::to_string(c) + "=0\n";
  return t + "KeyLayout=1\n";  // the piano layout
}

TEST(AppSettingsFaults, CfgOnAFifoLeavesItAFifoAndDoesNotHoldTheStart) {
  TempDir d;
  ASSERT_EQ(mkfifo((d / "k.fifo").c_str(), 0600), 0);
  Options o;
  o.args = {"-cfg", "k.fifo"};
  o.cwd = d.path();
  o.err = d / "stderr";
  EXPECT_EQ(apprun::run(o), 0) << "the run did not end";
  struct stat st;
  ASSERT_EQ(lstat((d / "k.fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(readfile(d / "stderr"), "k.fifo: Settings not written: no process reads the FIFO\n");
}

TEST(AppSettingsFaults, CfgOnADeviceNodeLeavesItAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  // A null device, and a zero device, which a reader that reads it would never finish.
  for (dev_t dev : {makedev(1, 3), makedev(1, 5)}) {
    SCOPED_TRACE(minor(dev));
    TempDir d;
    ASSERT_EQ(mknod((d / "dev").c_str(), S_IFCHR | 0666, dev), 0);
    Options o;
    o.args = {"-cfg", "dev"};
    o.cwd = d.path();
    o.err = d / "stderr";
    EXPECT_EQ(apprun::run(o), 0) << "the run did not end";
    struct stat st;
    ASSERT_EQ(lstat((d / "dev").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, dev);
    EXPECT_EQ(readfile(d / "stderr"), "");
  }
}

// A failed write says which file and why, on one line; the old file stays and the exit code
// is the normal one.
TEST(AppSettingsFaults, FailedWriteSaysWhyAndKeepsTheOldFile) {
  const struct {
    const char* what;
    const char* cfg;  // under the run's folder
    int err;
  } cases[] = {
      {"missing folder", "no/such/k.cfg", ENOENT},
      {"the name is a folder", "sub", EISDIR},
      {"read-only folder", "ro/k.cfg", EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    chmod(d.path().c_str(), 0755);  // for nobody
    mkdir((d / "sub").c_str(), 0755);
    mkdir((d / "ro").c_str(), 0755);
    put(d / "ro/k.cfg", "MidiSpec=XG\n");
    chmod((d / "ro/k.cfg").c_str(), 0666);  // it is the folder that cannot take a new file
    if (geteuid() != 0) chmod((d / "ro").c_str(), 0555);
    Options o;
    o.args = {"-cfg", c.cfg};
    o.cwd = d.path();
    o.err = d / "stderr";
    o.nobody = true;  // root would write into the read-only folder
    EXPECT_EQ(apprun::run(o), 0);
    EXPECT_EQ(readfile(d / "stderr"),
              std::string(c.cfg) + ": Settings not written: " + std::strerror(c.err) + "\n");
    EXPECT_EQ(readfile(d / "ro/k.cfg"), "MidiSpec=XG\n");
    EXPECT_EQ(dirnames(d / "ro"), std::vector<std::string>{"k.cfg"});
    chmod((d / "ro").c_str(), 0755);
  }
}

// Runs body in a child process with mount points of its own, where it may mount a small
// file system; its result, or 77 when this machine allows no such mount.
int withownmounts(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    bool own = unshare(CLONE_NEWNS) == 0;
    if (!own && unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
      // An unprivileged user may mount in a user namespace of its own.
      put("/proc/self/setgroups", "deny");
      put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n");
      put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
      own = true;
    }
    if (!own || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    _exit(body());
  }
  return apprun::wait(pid, 30000);
}

// A full disk and a read-only mount, on a small file system of the test's own.
TEST(AppSettingsFaults, FullDiskOrReadOnlyMountSaysWhyAndKeepsTheOldFile) {
  const std::string old = "MidiSpec=XG\nProgram3=7\n";
  for (int err : {ENOSPC, EROFS}) {
    SCOPED_TRACE(std::strerror(err));
    TempDir d;
    mkdir((d / "mnt").c_str(), 0755);
    int r = withownmounts([&] {
      std::string mnt = d / "mnt";
      if (mount("none", mnt.c_str(), "tmpfs", 0, "size=16k") != 0) return 77;
      put(mnt + "/k.cfg", old);
      if (err == ENOSPC) {
        // Fill what is left.
        int fd = open((mnt + "/fill").c_str(), O_WRONLY | O_CREAT, 0644);
        char block[4096] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        close(fd);
      } else if (mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return 77;
      }
      Options o;
      o.args = {"-cfg", "k.cfg"};
      o.cwd = mnt;
      o.err = d / "stderr";
      int code = apprun::run(o);
      // Out of the mount, which goes with this process.
      put(d / "after.cfg", readfile(mnt + "/k.cfg"));
      std::string listing;
      for (const std::string& n : dirnames(mnt)) listing += n + "\n";
      put(d / "listing", listing);
      return code;
    });
    if (r == 77) GTEST_SKIP() << "no mount allowed here";
    EXPECT_EQ(r, 0);
    EXPECT_EQ(readfile(d / "stderr"),
              std::string("k.cfg: Settings not written: ") + std::strerror(err) + "\n");
    EXPECT_EQ(readfile(d / "after.cfg"), old);
    EXPECT_EQ(readfile(d / "listing"), err == ENOSPC ? "fill\nk.cfg\n" : "k.cfg\n");
  }
}

// A kill at any moment of the write leaves the old file or the new one, whole, and nothing
// beside it once the next write is done. The run is stopped at every system call of the write
// in turn: the first kill on entry to the first call that names the file, the next on entry
// to the call after, and so on until a run gets to its end.
TEST(AppSettingsFaults, KillAtAnyCallOfTheWriteLeavesNoStrayFile) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the tracer reads x86-64 registers";
#else
  TempDir d;
  mkdir((d / "run").c_str(), 0755);
  const std::string cfg = d / "run/keyrelay.cfg";
  std::string old = defaults();
  old.replace(0, 11, "MidiSpec=XG");  // whole, and not what the run writes
  Options o;
  o.cwd = d / "run";
  o.traced = true;
  o.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};  // the leak check cannot run under a tracer
  int kills = 0;
  for (int k = 0; k < 200; k++) {
    put(cfg, old);
    pid_t pid = apprun::start(o);
    ASSERT_GT(pid, 0);
    apprun::Traced t = apprun::killatcall(pid, "keyrelay.cfg", k);
    if (t == apprun::Untraceable) GTEST_SKIP() << "no tracing allowed here";
    ASSERT_NE(t, apprun::TimedOut) << "at call " << k;
    std::string now = readfile(cfg);
    EXPECT_TRUE(now == old || now == defaults()) << "killed at call " << k << ":\n" << now;
    if (t == apprun::Ended) break;
    kills++;
  }
  EXPECT_GT(kills, 5) << "the write was never reached";
  // The next write, undisturbed, cleans up after the killed ones.
  o.traced = false;
  EXPECT_EQ(apprun::run(o), 0);
  EXPECT_EQ(readfile(cfg), defaults());
  EXPECT_EQ(dirnames(d / "run"), std::vector<std::string>{"keyrelay.cfg"});
#endif
}

// What a bad file makes the reader say, and what the run then writes back.
TEST(AppSettingsFaults, BadLinesAreReportedSafelyAndOnce) {
  const struct {
    const char* what;
    std::string text, err;
    std::vector<std::string> kept;  // lines of the file written back
  } cases[] = {
      {"a line longer than the buffer is one line",
       std::string(255, 'x') + "Program5=12\nProgram6=3\n",
       "k.cfg: Line longer than 255 characters\n", {"\nProgram5=0\n", "\nProgram6=3\n"}},
      {"terminal controls are shown escaped", "\x1b]0;owned\x07\nProgram2=\x1b[2J\nProgram6=3\n",
       "k.cfg: Illegal line \\x1b]0;owned\\x07\nk.cfg: value 0-127 expected in Program2=\\x1b[2J\n",
       {"\nProgram2=0\n", "\nProgram6=3\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    put(d / "k.cfg", c.text);
    Options o;
    o.args = {"-cfg", "k.cfg"};
    o.cwd = d.path();
    o.err = d / "stderr";
    EXPECT_EQ(apprun::run(o), 0);
    EXPECT_EQ(readfile(d / "stderr"),
              c.err + "k.cfg: lines it could not read are kept in k.cfg~\n");
    std::string cfg = readfile(d / "k.cfg");
    EXPECT_EQ(lines(cfg), 50);
    for (const std::string& k : c.kept) EXPECT_NE(cfg.find(k), std::string::npos) << k;
    EXPECT_EQ(readfile(d / "k.cfg~"), c.text);
  }
}

// What a run does with the file -cfg names: a settings file is written over as ever, one with
// lines it cannot read is kept whole beside it first, and a file of something else (through a
// symbolic link too) is left as it was, each told in a line.
TEST(AppSettingsFaults, CfgWritesOverSettingsFilesOnly) {
  const std::string settings = "MidiSpec=GS\nProgram1=5\nKeyLayout=0\n";
  const std::string mine = "; the SC-88 in the studio\nMidiSpec = GS\n" + settings;
  const struct {
    const char* what;
    std::string text;
    const char *file, *cfg;  // the file holding text; the name -cfg gives, a link when other
    std::string err;
    bool written, kept;
  } cases[] = {
      {"a settings file", settings, "k.cfg", "k.cfg", "", true, false},
      {"a comment and a blank before '='", mine, "k.cfg", "k.cfg",
       "k.cfg: Illegal line ; the SC-88 in the studio\nk.cfg: Illegal line MidiSpec = GS\n"
       "k.cfg: lines it could not read are kept in k.cfg~\n",
       true, true},
      {"a MIDI file", kTinySong, "song.mid", "song.mid",
       "song.mid: not a settings file; settings not read\n"
       "song.mid: not a settings file; settings not written\n",
       false, false},
      {"a link to a MIDI file", kTinySong, "song.mid", "link.cfg",
       "link.cfg: not a settings file; settings not read\n"
       "link.cfg: not a settings file; settings not written\n",
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string file = c.file, cfg = c.cfg;
    put(d / file, c.text);
    if (cfg != file) {
      ASSERT_EQ(symlink(c.file, (d / cfg).c_str()), 0);
    }
    std::vector<std::string> after = dirnames(d.path());
    after.push_back("stderr");
    if (c.kept) after.push_back(cfg + "~");
    std::sort(after.begin(), after.end());
    Options o;
    o.args = {"-cfg", cfg};
    o.cwd = d.path();
    o.err = d / "stderr";
    EXPECT_EQ(apprun::run(o), 0);
    EXPECT_EQ(readfile(d / "stderr"), c.err);
    std::string now = readfile(d / file);
    if (c.written) {
      EXPECT_EQ(lines(now), 50);
      EXPECT_EQ(now.rfind("MidiSpec=GS\nMSBank1=0\nLSBank1=0\nProgram1=5\n", 0), 0u) << now;
      EXPECT_NE(now.find("\nKeyLayout=0\n"), std::string::npos) << now;
    } else {
      EXPECT_EQ(now, c.text) << "written over";
    }
    if (c.kept) {
      EXPECT_EQ(readfile(d / (cfg + "~")), c.text);
    }
    EXPECT_EQ(dirnames(d.path()), after) << "a file made, or one gone";
    struct stat st;
    ASSERT_EQ(lstat((d / cfg).c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), cfg != file);
  }
}

// Streams that nobody reads any more: the messages are lost, the run and the settings are not.
TEST(AppSettingsFaults, ClosedMessageStreamsDoNotStopTheSettingsWrite) {
  for (bool stdouttoo : {false, true}) {
    SCOPED_TRACE(stdouttoo ? "stdout and stderr closed" : "stderr closed");
    TempDir d;
    put(d / "k.cfg", "bogus\nProgram3=42\n");
    int gone[2];
    ASSERT_EQ(pipe(gone), 0);
    close(gone[0]);  // no reader: a write gets EPIPE, or SIGPIPE where that is not ignored
    Options o;
    o.args = {"-GM", "-cfg", "k.cfg"};
    o.cwd = d.path();
    o.errfd = gone[1];
    if (stdouttoo) o.outfd = gone[1];
    pid_t pid = apprun::start(o);
    close(gone[1]);
    EXPECT_EQ(apprun::wait(pid), 0);
    std::string cfg = readfile(d / "k.cfg");
    EXPECT_EQ(lines(cfg), 50);
    EXPECT_NE(cfg.find("\nProgram3=42\n"), std::string::npos) << cfg;
  }
}

}  // namespace
