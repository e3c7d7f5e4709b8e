// Arbitrary bytes as a settings file: readcfg must read them to the end without reading past
// its line buffer, and whatever it accepts must lie in the ranges the file allows.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/program.h"
#include "app/settings.h"

namespace {
bool inrange(const int16_t (&a)[16]) {
  for (int16_t v : a)
    if (v < 0 || v > 127) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("settings", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  ScopedProgram program;
  const Program& p = *program;
  if (readcfg(path.c_str()) != 1) __builtin_trap();
  bool ok = p.midispec >= GM && p.midispec <= XG && (p.keylayout == 0 || p.keylayout == 1) &&
            int(p.sendgm) + p.sendgs + p.sendxg <= 1 && inrange(p.msbank) &&
            inrange(p.lsbank) && inrange(p.program);
  if (!ok) __builtin_trap();
  return 0;
}
