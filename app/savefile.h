// Puts a small text file in place whole: a regular file is replaced only once its new content
// is complete on disk, so a full disk, a crash or a kill leaves the old one; a FIFO or a
// character device (/dev/null, a terminal) is written in place and stays what it is.
#pragma once

#include <sys/types.h>

#include <string>

// The file to replace: the target of a symbolic link, so the link itself survives.
std::string resolvetarget(const char* name);

// A new file beside target, for a writer that streams into it and renames it over target once
// complete; created with mode less the umask (applied by the kernel, never read or changed
// here, since it belongs to every thread of the process). Temporaries of this naming whose
// writer is gone are removed first. Gives its descriptor and fills name; -1 with errno.
int createbeside(const std::string& target, mode_t mode, std::string& name);

// 1 on success; 0 with why set to the reason, the old file then left as it was.
int savefile(const char* name, const std::string& text, std::string& why);
