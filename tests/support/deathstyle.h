// The death test style for this build. Natively the child runs the test binary afresh
// ("threadsafe"); under QEMU's user-mode emulator (a cross build) the kernel cannot execute
// the binary itself, so the child is a plain fork of the test ("fast").
#pragma once

#ifndef KEYRELAY_TEST_EMULATED
#define KEYRELAY_TEST_EMULATED 0
#endif

inline constexpr const char* kdeathstyle = KEYRELAY_TEST_EMULATED ? "fast" : "threadsafe";
