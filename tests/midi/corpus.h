// The corpus of real MIDI files that the smfkit tests sweep: Debian's openttd-openmsx package
// (and, for the song link, the accompaniment library of mma and yoshimi's example song), found
// through dpkg; and programs found on PATH. Missing tools or files fail the tests that
// need them: CI installs the packages.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/runprog.h"

inline std::string onpath(const std::string& prog) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string p = dir + "/" + prog;
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXUSR)) return p;
  }
  return {};
}

// The MIDI files that the Debian packages named installed, sorted.
inline std::vector<std::string> corpus(const std::vector<std::string>& packages = {"openttd-openmsx"}) {
  std::vector<std::string> files;
  for (const std::string& pkg : packages) {
    RunResult r = runprog(onpath("dpkg"), {"-L", pkg});
    std::stringstream lines(r.out);
    std::string l;
    while (std::getline(lines, l)) {
      std::string low = l;
      std::transform(low.begin(), low.end(), low.begin(), ::tolower);
      if (low.size() > 4 && low.compare(low.size() - 4, 4, ".mid") == 0) files.push_back(l);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}
