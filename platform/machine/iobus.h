// The emulated PC's 8-bit I/O bus: devices claim address ranges; everything else is open bus.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// One card on the bus. Offsets are relative to the base the device was attached at.
class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t read(uint16_t offset) = 0;
  virtual void write(uint16_t offset, uint8_t value) = 0;
};

class IoBus {
 public:
  // Keeps a device attached for as long as it lives; move-only.
  class Handle {
   public:
    Handle() = default;
    Handle(Handle&& other) noexcept { *this = static_cast<Handle&&>(other); }
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset();
    explicit operator bool() const { return bus_ != nullptr; }

   private:
    friend class IoBus;
    Handle(IoBus* bus, unsigned id) : bus_(bus), id_(id) {}
    IoBus* bus_ = nullptr;
    unsigned id_ = 0;
  };

  IoBus() = default;
  IoBus(const IoBus&) = delete;
  IoBus& operator=(const IoBus&) = delete;

  // Claims ports base .. base + count - 1. Ranges must not overlap one already claimed;
  // an overlapping or empty claim gives an empty handle and claims nothing.
  [[nodiscard]] Handle attach(uint16_t base, uint16_t count, IoDevice& device);

  // A port no device claims reads 0xFF and ignores writes, as an empty ISA bus does.
  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

 private:
  struct Range {
    uint32_t first, end;  // end is one past the last port
    IoDevice* device;
    unsigned id;
  };
  const Range* find(uint16_t port) const;
  void detach(unsigned id);

  std::vector<Range> ranges_;
  unsigned nextid_ = 1;
};

}  // namespace platform
