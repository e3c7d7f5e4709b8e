// The test binary's own umask and fchmod, ahead of the C library's: they count the calls and
// pass them on to the kernel, and fchmod can be made to fail, so a test can see what a writer
// does to file modes and to the process's umask.
#pragma once

namespace modecalls {
extern int umasks;       // calls of umask
extern int fchmoderror;  // when not 0, fchmod fails with this errno
}  // namespace modecalls
