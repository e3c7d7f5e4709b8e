// An I/O device for tests: every access is logged in order, and reads are answered by a
// function of the offset, so a test can script any register behaviour.
#pragma once

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/machine/iobus.h"

struct IoAccess {
  bool write;
  uint16_t offset;
  uint8_t value;
  bool operator==(const IoAccess&) const = default;
};

class ScriptDevice : public platform::IoDevice {
 public:
  std::function<uint8_t(uint16_t)> onread = [](uint16_t) { return uint8_t(0xFF); };
  std::function<void(uint16_t, uint8_t)> onwrite = [](uint16_t, uint8_t) {};

  uint8_t read(uint16_t offset) override {
    uint8_t v = onread(offset);
    log.push_back({false, offset, v});
    return v;
  }
  void write(uint16_t offset, uint8_t value) override {
    log.push_back({true, offset, value});
    onwrite(offset, value);
  }

  // The writes alone, as offset/value pairs.
  std::vector<std::pair<uint16_t, uint8_t>> writes() const {
    std::vector<std::pair<uint16_t, uint8_t>> w;
    for (const IoAccess& a : log)
      if (a.write) w.push_back({a.offset, a.value});
    return w;
  }
  int reads(uint16_t offset) const {
    int n = 0;
    for (const IoAccess& a : log) n += !a.write && a.offset == offset;
    return n;
  }

  std::vector<IoAccess> log;
};

// Sets or unsets environment variables for a scope, and puts them back after.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::string(old) : std::string(), old != nullptr});
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto& s : saved_) {
      if (s.had)
        setenv(s.name.c_str(), s.value.c_str(), 1);
      else
        unsetenv(s.name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved_;
};
