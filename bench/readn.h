// Reading a benchmark's peer without waiting forever.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// Reads exactly n bytes from fd or gives up after timeoutms without any; returns how many came.
inline size_t readn(int fd, uint8_t* buf, size_t n, int timeoutms) {
  size_t got = 0;
  while (got < n) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, timeoutms) <= 0) break;
    ssize_t r = read(fd, buf + got, n - got);
    if (r > 0) got += size_t(r);
  }
  return got;
}
