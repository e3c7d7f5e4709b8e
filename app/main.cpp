#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/entry.h"

int main(int argc, char** argv) {
  // A standard stream that is closed at the start (keyrelay 0<&-) is opened on /dev/null
  // first, so that no descriptor of the program's own (its signal pipe, a link) lands on it
  // and is taken for the keyboard or the console.
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  return keyrelaymain(argc, argv);
}
