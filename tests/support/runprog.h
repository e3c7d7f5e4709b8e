// Runs a program as a user would: arguments, extra environment, bytes on stdin, a working
// folder; collects its exit code, stdout and stderr. Used by the end-to-end tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct RunResult {
  int exitcode = -1;  // 128 + signal when it was killed
  std::string out, err;
};

struct RunOptions {
  std::vector<std::pair<std::string, std::string>> env;  // set (or, with an empty value, unset)
  std::string in;                                         // written to stdin, which then closes
  bool keepstdinopen = false;  // leave stdin open after writing (the run must end otherwise)
  std::string cwd;
  int timeoutms = 20000;  // killed after this
};

RunResult runprog(const std::string& path, const std::vector<std::string>& args,
                  const RunOptions& opt = {});

// A fresh empty folder under /tmp, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readfile(const std::string& path);
