// The environment variables a PC program finds its MIDI hardware by, read one way for the
// program's ports and the machine's cards alike:
//   COM      the serial port, 1-4, read as "%d"
//   MPU      the MPU-401's data port, read as "%x"
//   BLASTER  the Sound Blaster's settings; its base port follows the first upper-case A, "%x"
#pragma once

#include <cstdint>
#include <cstring>

#include "base/environment.h"
#include "base/scan.h"
#include "platform/machine/machine.h"

namespace platform::pcenv {

// 0-3 for COM1-COM4; -1 when COM is unset, not a number or outside 1-4.
inline int comindex() {
  int n;
  return krbase::scandec(setting(env::Com), n) && n >= 1 && n <= 4 ? n - 1 : -1;
}

// False when MPU is unset or not a number.
inline bool mpuport(uint16_t& port) {
  unsigned v;
  if (!krbase::scanhex(setting(env::MpuPort), v)) return false;
  port = uint16_t(v);
  return true;
}

inline bool blasterset() { return setting(env::Blaster) != nullptr; }

// False when BLASTER is unset, has no A, or no number follows it.
inline bool blasterbase(uint16_t& base) {
  const char* blaster = setting(env::Blaster);
  const char* a = blaster ? std::strchr(blaster, 'A') : nullptr;
  unsigned v;
  if (!a || !krbase::scanhex(a + 1, v)) return false;
  base = uint16_t(v);
  return true;
}

}  // namespace platform::pcenv
