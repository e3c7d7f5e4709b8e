// JACK servers of tests running at the same time get in one another's way (a client now and
// then finds its own server unreachable, or its helpers never come up): one at a time on the
// machine, across test processes, for as long as the object lives.
#pragma once

#include <fcntl.h>
#include <glob.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

// The one name the tests' servers go by. JACK keeps a server's slot in its registry of eight
// after a server killed without its goodbye, until a server of the same name takes it over:
// under names of their own, a few killed servers would leave no room for another.
inline const char* kTestJackServer = "keyrelay-test";

class JackTurn {
 public:
  JackTurn() : fd_(open("/tmp/keyrelay-jack-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~JackTurn() {
    if (fd_ >= 0) close(fd_);
  }
  JackTurn(const JackTurn&) = delete;
  JackTurn& operator=(const JackTurn&) = delete;

 private:
  int fd_;
};

// A server stopped with clients on it leaves their semaphores behind, which the next server of
// the name would take up again with what they last counted: gone with the server.
inline void dropjacksems(const std::string& server) {
  glob_t g;
  std::string pattern = "/dev/shm/jack_sem." + std::to_string(getuid()) + "_" + server + "_*";
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; i++) unlink(g.gl_pathv[i]);
  globfree(&g);
}

// Drops a server's semaphores when it goes out of scope: declared before the server, it goes
// after it.
struct JackSemsGone {
  std::string server;
  ~JackSemsGone() { dropjacksems(server); }
};
