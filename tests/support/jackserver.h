// A JACK server of a test's own: jackd on the dummy backend under the tests' one name, one
// server at a time on the machine, made the process's default server, and stopped (and
// reaped) when the object goes or the test process dies.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/jackturn.h"
#include "tests/support/waituntil.h"

class JackServer {
 public:
  // period: frames per cycle at 48 kHz.
  explicit JackServer(int period = 64)
      : name_(kTestJackServer) {
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    std::string frames = std::to_string(period);
    pid_ = fork();
    if (pid_ == 0) {
      // A test that crashes takes its server with it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      // A client timeout far beyond the 500 ms default: on a loaded machine a client's open
      // (keyrelay's among them) can take longer, and the server would refuse it. In sync mode a
      // cycle waits for every client, so a client the loaded machine runs late loses no MIDI
      // (which JACK's default drops, as it would on a real machine missing its deadlines).
      std::vector<std::string> argv = {"jackd", "--no-realtime", "--sync", "-t", "10000",
                                       "-n", name_,
                                       "-d", "dummy",
                                       "-r", "48000", "-p", frames};
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      execvp(a[0], a.data());
      _exit(127);
    }
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    // Up once a client can join; a server that never comes leaves up() false.
    for (int i = 0; i < 500 && pid_ > 0 && !up_; i++) {
      jack_status_t status;
      if (jack_client_t* c = jack_client_open("probe", JackNoStartServer, &status)) {
        jack_client_close(c);
        up_ = true;
      } else if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
      } else {
        timespec pause{0, 10000000};
        nanosleep(&pause, nullptr);
      }
    }
  }
  ~JackServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!waituntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 2000, 10)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    dropjacksems(name_);
  }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  bool up() const { return up_; }
  pid_t pid() const { return pid_; }

 private:
  static void quiet(const char*) {}
  JackTurn turn_;  // first: held until the server is gone
  std::string name_;
  pid_t pid_ = -1;
  bool up_ = false;
};
