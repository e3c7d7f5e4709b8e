// The ports' settings: one set per kind of device, which detection fills in and the port
// objects use (the port objects themselves hold nothing). The program object keeps them
// (app/program.h); the ports reach the set in use through portsettings, so a test can put a
// fresh set in place.
#pragma once

#include "ports/mpu401port.h"
#include "ports/sbmidiport.h"
#include "ports/serialmidiport.h"

struct PortSettings {
  Mpu401Settings mpu401;
  SbMidiSettings sbmidi;
  SerialMidiSettings serialmidi;
};

// The set in use; there must be one (the program's, or a test's ScopedPortSettings).
PortSettings& portsettings();
// Puts s in use and gives the set it replaces.
PortSettings* useportsettings(PortSettings* s);

// Puts a fresh set in use for its lifetime and the previous one back after.
class ScopedPortSettings {
 public:
  ScopedPortSettings() : prev_(useportsettings(&s_)) {}
  ~ScopedPortSettings() { useportsettings(prev_); }
  ScopedPortSettings(const ScopedPortSettings&) = delete;
  ScopedPortSettings& operator=(const ScopedPortSettings&) = delete;
  PortSettings& operator*() { return s_; }
  PortSettings* operator->() { return &s_; }

 private:
  PortSettings s_;
  PortSettings* prev_;
};
