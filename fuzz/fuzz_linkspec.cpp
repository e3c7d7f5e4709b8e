// Arbitrary text as a link description (the value of KEYRELAY_MPU and its kind): read only,
// nothing is opened. A reading either names a link completely or gives a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/links/linkspec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  platform::LinkSpec spec;
  std::string why;
  bool ok = platform::parselink(text, spec, why);
  using K = platform::LinkSpec::Kind;
  if (ok != why.empty() || spec.text != text) std::abort();
  if (ok && (spec.kind == K::Tty || spec.kind == K::Song) && spec.path.empty()) std::abort();
  if (ok && spec.kind == K::Fifo && spec.in.empty() && spec.out.empty()) std::abort();
  return 0;
}
