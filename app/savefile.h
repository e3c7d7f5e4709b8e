// Puts a small text file in place whole: a regular file is replaced only once its new content
// is complete on disk, so a full disk, a crash or a kill leaves the old one; a FIFO or a
// character device (/dev/null, a terminal) is written in place and stays what it is.
#pragma once

#include <string>

// 1 on success; 0 with why set to the reason, the old file then left as it was.
int savefile(const char* name, const std::string& text, std::string& why);
