#include "app/program.h"

namespace {

// The program's own, with its port settings in use from the start.
struct Default {
  Program program;
  Default() { useportsettings(&program.ports); }
};
Default thedefault;
Program* current = &thedefault.program;

}  // namespace

Program& kr() { return *current; }

ScopedProgram::ScopedProgram() : prev_(current), prevports_(useportsettings(&p_.ports)) {
  current = &p_;
}

ScopedProgram::~ScopedProgram() {
  current = prev_;
  useportsettings(prevports_);
}

uint16_t portwrite(const uint8_t* bytes, uint16_t count) {
  Program& p = kr();
  if (!p.thePort || !bytes || count == 0) return 0;
  if (p.recording) p.recording->sent(bytes, count);
  return p.thePort->write(bytes, count);
}
