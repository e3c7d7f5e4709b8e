// The files a run writes besides its settings, through the real binary: KEYRELAY_RECORD and
// KEYRELAY_SCREENSHOT naming a FIFO, a device node or a symbolic link, which keep what they
// are and get the content, or refuse it in one line without holding up the exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <string>

using namespace std::string_literals;

#include "tests/faults/app_run.h"
#include "tests/support/testfiles.h"

namespace {

using apprun::Options;

using enum OutKind;

// A run with var naming "out" in d, ended by Esc; its exit code.
int runwith(const TempDir& d, const char* var, int ms = 10000) {
  Options o;
  o.env = {{var, "out"}};
  o.cwd = d.path();
  o.err = d / "stderr";
  return apprun::run(o, ms);
}

TEST(AppFilesFaults, RecordingAndScreenshotKeepWhatTheirNameIs) {
  for (const char* var : {"KEYRELAY_RECORD", "KEYRELAY_SCREENSHOT"}) {
    bool png = std::string(var) == "KEYRELAY_SCREENSHOT";
    // What the same run writes to a plain file; a recording differs in its last delta.
    TempDir ref;
    ASSERT_EQ(runwith(ref, var), 0);
    const std::string want = readfile(ref / "out");
    ASSERT_FALSE(want.empty()) << var;
    auto whole = [&](const std::string& got) {
      if (png) return got == want;
      return got.starts_with(want.substr(0, 18)) && got.ends_with("\xFF\x2F\x00"s);
    };
    for (const OutCase& c : kOutCases) {
      SCOPED_TRACE(std::string(var) + ": " + c.what);
      TempDir d;
      const std::string out = d / "out";
      const char* target = c.kind == LinkToFile ? "real/file" : c.kind == LinkToFull ? "full" : "later";
      const MadeOut made = makeout(c.kind, out, target);
      if (!made.allowed) GTEST_SKIP() << "mknod not allowed";
      EXPECT_EQ(runwith(d, var, 5000), 0) << "the run did not end";
      EXPECT_EQ(readfile(d / "stderr"),
                c.err ? "keyrelay: " + std::string(var) + "=out: " + c.err + "\n" : "");
      const std::string got = keptas(c.kind, out, made, target);
      if (c.kind == FifoRead || c.kind == LinkToFile || c.kind == LinkToNothing) {
        EXPECT_TRUE(whole(got));
      }
    }
  }
}

}  // namespace
