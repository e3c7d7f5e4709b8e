// Replacing a file whole: the new content goes to a file beside the old one, which takes its
// place by a rename only once it is complete, so a full disk or a crash never leaves it half
// written.
#pragma once

#include <sys/types.h>

#include <string>

// The file to replace: the target of a symbolic link, so the link itself survives.
std::string resolvetarget(const char* name);

// A new file beside target, created with mode less the umask, as any new file is (the umask
// is applied by the kernel, never read or changed here, since it belongs to every thread of
// the process). Gives its descriptor and fills name; -1 when none can be made (errno says why).
int createbeside(const std::string& target, mode_t mode, std::string& name);
