// The MPU-401's registers as a program sees them, for the program's port and the emulated
// card alike.
#pragma once

#include <cstdint>

namespace platform::mpu {

constexpr uint16_t Data = 0;     // MIDI bytes and acknowledges
constexpr uint16_t Command = 1;  // writes: commands; reads: the status byte
constexpr uint16_t Ports = 2;
constexpr uint16_t DefaultBase = 0x330;
namespace Status {
constexpr uint8_t OutputBusy = 0x40;  // cannot take a byte now
constexpr uint8_t InputEmpty = 0x80;  // nothing waiting at the data port
}  // namespace Status
namespace Cmd {
constexpr uint8_t Reset = 0xFF;
constexpr uint8_t EnterUart = 0x3F;
}  // namespace Cmd
constexpr uint8_t Ack = 0xFE;
constexpr uint8_t IdleData = 0xFF;  // the data port with nothing to give

}  // namespace platform::mpu
