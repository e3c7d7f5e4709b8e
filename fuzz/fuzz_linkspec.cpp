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
  if (ok != why.empty() || spec.text != text) std::abort();
  if (ok && !spec.kind) std::abort();
  const std::string kind = spec.kindname();
  if (ok && (kind == "tty" || kind == "song") && spec.path.empty()) std::abort();
  if (ok && kind == "fifo" && spec.inpath.empty() && spec.outpath.empty()) std::abort();
  return 0;
}
