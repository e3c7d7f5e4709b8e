// The project's assertion: for programming errors inside the libraries, never for input.
// It reports the condition and where it failed, then ends the program, in release builds too.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace krbase {
[[noreturn]] inline void assertfail(const char* cond, const char* file, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", cond, file, line);
  std::abort();
}
}  // namespace krbase

#define KR_ASSERT(cond) ((cond) ? (void)0 : ::krbase::assertfail(#cond, __FILE__, __LINE__))
