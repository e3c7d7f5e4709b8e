// Putting a file in place, the one way every file the programs write goes. A regular file is
// replaced whole: the content goes into a temporary beside it, which is renamed over it only
// once complete on disk, so a full disk, a file-size limit, a crash or a kill leaves the old
// one. A FIFO or a character device (/dev/null, a terminal) is written in place, without
// blocking, and stays what it is; a block device or a socket is refused; a symbolic link is
// followed, so the link survives and its target gets the content.
#pragma once

#include <cstdio>
#include <string>

class PutFile {
 public:
  PutFile() = default;
  ~PutFile();  // abandons a write that was not committed
  PutFile(const PutFile&) = delete;
  PutFile& operator=(const PutFile&) = delete;

  // Begins a write to name: 1, with file() open; 0 with why set to the reason, nothing then
  // changed. A FIFO that no process reads is refused here, so that nothing waits for one.
  int begin(const char* name, std::string& why);
  // Where the content goes, seekable and readable: the temporary, or for a FIFO or a device a
  // scratch file without a name, copied to it by commit. Null outside a write.
  FILE* file() const { return file_; }
  // Puts the content in place: 1 when it is there; 0 with why, the target then as it was (a
  // FIFO or a device may have taken a part). Nothing of the write is left beside the target.
  int commit(std::string& why);
  // Ends a write without touching the target.
  void abandon();

 private:
  int beginreplace(const struct stat* old, std::string& why);

  std::string target_, tmp_;  // tmp_ empty while the temporary has no name
  FILE* file_ = nullptr;
  int device_ = -1;  // the FIFO or device written in place
  bool unnamed_ = false;
};

// text as the whole content of name: 1, or 0 with why set.
int putfile(const char* name, const std::string& text, std::string& why);
