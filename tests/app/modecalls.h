// The test binary's own umask, fchmod and open, ahead of the C library's: they count the
// calls and pass them on to the kernel, fchmod can be made to fail, and open can be made to
// refuse unnamed files as some file systems do, so a test can see what a writer does to file
// modes and to the process's umask, and how it writes where there are no unnamed files.
#pragma once

namespace modecalls {
extern int umasks;       // calls of umask
extern int fchmoderror;  // when not 0, fchmod fails with this errno
extern bool notmpfile;   // open with O_TMPFILE fails with EOPNOTSUPP
}  // namespace modecalls
