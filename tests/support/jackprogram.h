// A program of JACK's (jackd, jack_midiseq, jack_midi_dump...) in the background on a named
// server, its output in a file, stopped (and reaped) when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/waituntil.h"

class JackProgram {
 public:
  JackProgram(const std::vector<std::string>& argv, const std::string& server,
              const std::string& outfile) {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
      setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
      int o = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(o, 2);
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      execvp(a[0], a.data());
      _exit(127);
    }
  }
  ~JackProgram() { stop(); }
  pid_t pid() const { return pid_; }
  JackProgram(const JackProgram&) = delete;
  JackProgram& operator=(const JackProgram&) = delete;

  // SIGTERM, and SIGKILL for one that is still there two seconds later.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!waituntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 2000, 10)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};
