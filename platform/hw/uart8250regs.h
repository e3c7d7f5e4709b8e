// The registers of an 8250-compatible UART (with the FIFOs of a 16550) and the PC's serial
// port addresses, for the program's port and the emulated card alike.
#pragma once

#include <cstdint>

namespace platform::uart {

constexpr uint16_t Data = 0;         // receive buffer / transmit holding; divisor low with Dlab
constexpr uint16_t IntEnable = 1;    // divisor high with Dlab
constexpr uint16_t IntId = 2;        // reads; writes are FIFO control
constexpr uint16_t FifoControl = 2;
constexpr uint16_t LineControl = 3;
constexpr uint16_t ModemControl = 4;
constexpr uint16_t LineStatus = 5;
constexpr uint16_t ModemStatus = 6;
constexpr uint16_t Scratch = 7;
constexpr uint16_t Ports = 8;
constexpr uint32_t Clock = 115200;  // bit/s with divisor 1
// The standard bases of COM1..COM4.
constexpr uint16_t ComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
namespace Lcr {
constexpr uint8_t Word8 = 0x03;  // 8 data bits; no parity and one stop bit are the zero bits
constexpr uint8_t Dlab = 0x80;   // divisor latch access
}  // namespace Lcr
namespace Lsr {
constexpr uint8_t DataReady = 0x01;
constexpr uint8_t ThrEmpty = 0x20;  // transmit holding register empty
constexpr uint8_t TxEmpty = 0x40;   // transmitter idle
}  // namespace Lsr
namespace Fcr {
constexpr uint8_t Enable = 0x01;
constexpr uint8_t ClearRx = 0x02;
constexpr uint8_t ClearTx = 0x04;
constexpr uint8_t Trigger14 = 0xC0;  // receive interrupt at 14 bytes
}  // namespace Fcr
namespace Iir {
constexpr uint8_t NoneWaiting = 0x01;  // no interrupt pending
constexpr uint8_t FifosOn = 0xC0;
}  // namespace Iir
namespace Msr {
constexpr uint8_t Cts = 0x10, Dsr = 0x20, Dcd = 0x80;
}
constexpr uint8_t IntEnableBits = 0x0F;

}  // namespace platform::uart
