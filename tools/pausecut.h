// The line smfdump and smfremap give on standard error for a track whose events a pause taken
// for a mistake ended early, so that neither passes for having read the whole file.
#pragma once

#include <cstdio>

#include "midi/smfkit.h"

// "PROG: FILE: track T: a pause of N ticks at tick A is taken for a mistake; K events after it
// FATE", where fate is what became of them, as said of one event and of several.
inline void saycut(const char* prog, const char* file, const PauseCut& c, const char* fateone,
                   const char* fatemany) {
  std::fprintf(stderr,
               "%s: %s: track %u: a pause of %lu ticks at tick %lu is taken for a mistake; "
               "%lu %s after it %s\n",
               prog, file, unsigned{c.track}, static_cast<unsigned long>(c.ticks),
               static_cast<unsigned long>(c.at), static_cast<unsigned long>(c.unread),
               c.unread == 1 ? "event" : "events", c.unread == 1 ? fateone : fatemany);
}
