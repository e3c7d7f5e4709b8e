/* The least a MIDI thru can do: read what arrives on one FIFO, write it to the other. The
   latency benchmark measures keyrelay against this. Usage: echo_baseline IN OUT */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  int in = open(argv[1], O_RDWR);
  int out = open(argv[2], O_RDWR);
  if (in < 0 || out < 0) return 1;
  char buf[4096];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n <= 0) return 0;
    if (write(out, buf, (size_t)n) != n) return 1;
  }
}
