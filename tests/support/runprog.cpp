/*
 * Runs a program in a child process with its three standard streams on pipes, and offers the
 * temporary folder and file reading that go with such runs. The parent feeds stdin, drains stdout
 * and stderr together until both close, and only then reaps the child for its exit code.
 */
#include "tests/support/runprog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
long long nowms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}
}  // namespace

RunResult runprog(const std::string& path, const std::vector<std::string>& args,
                  const RunOptions& opt) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from holding the write end of its own stdin, which would hide
  // the end of input; the dup2 copies stay open.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return {};
  // Writing to a program that has already exited then fails with an error instead of ending the
  // test process.
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A process group of its own lets the timeout kill the program's children along with it.
    setpgid(0, 0);
    if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(127);
    for (auto& [k, v] : opt.env) {
      if (v.empty())
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  // While the parent held a write end, its reads would never see the end of the output.
  close(out[1]);
  close(err[1]);
  if (!opt.in.empty()) {
    [[maybe_unused]] ssize_t w = write(in[1], opt.in.data(), opt.in.size());
  }
  if (!opt.keepstdinopen) close(in[1]);

  RunResult r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sink[2] = {&r.out, &r.err};
  long long deadline = nowms() + opt.timeoutms;
  int open = 2;
  bool killed = false;
  // Ends when both outputs close, not when the program exits: a descendant still holding one keeps
  // this waiting until the deadline.
  while (open > 0) {
    int left = int(deadline - nowms());
    if (left <= 0 && !killed) {
      kill(-pid, SIGKILL);
      killed = true;
    }
    if (poll(fds, 2, left > 0 ? left : 100) < 0) break;
    for (int i = 0; i < 2; i++) {
      if (!fds[i].revents) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sink[i]->append(buf, size_t(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream is not reported again.
        fds[i].fd = -1;
        open--;
      }
    }
  }
  if (opt.keepstdinopen) close(in[1]);
  int st = 0;
  waitpid(pid, &st, 0);
  // A run killed at the deadline gives 128 + 9 = 137; a failed exec or chdir gives 127.
  r.exitcode = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/keyrelay-test-XXXXXX";
  path_ = mkdtemp(tmpl);
}

TempDir::~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }

std::string readfile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
