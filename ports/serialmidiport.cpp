/*
 * Runs a serial port's UART by polling, for MIDI in and out. Detection takes the port number from
 * the COM setting, and uartinit looks up the I/O base and programs speed, framing and FIFOs; reset
 * and close run the same set-up again. Reads and writes go through the base kept in the shared
 * settings, so uartinit must have succeeded before them.
 */
#include "ports/serialmidiport.h"

#include <cstdio>
#include <new>

#include "platform/hw/pcenv.h"
#include "platform/hw/uart8250regs.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "ports/portsettings.h"

namespace {

namespace uart = platform::uart;
constexpr uint16_t kData = uart::Data;
constexpr uint16_t kIntEnable = uart::IntEnable;
constexpr uint16_t kFifoControl = uart::FifoControl;
constexpr uint16_t kLineControl = uart::LineControl;
constexpr uint16_t kLineStatus = uart::LineStatus;
constexpr uint8_t kNoInterrupts = 0x00;
constexpr uint8_t kOpenLatch = uart::Lcr::Dlab;
constexpr uint8_t k8N1 = uart::Lcr::Word8;  // no parity, 1 stop bit; latch closed
// FIFOs on, both cleared, receive trigger at 14 bytes.
constexpr uint8_t kFifos = uart::Fcr::Enable | uart::Fcr::ClearRx | uart::Fcr::ClearTx |
                           uart::Fcr::Trigger14;
constexpr uint8_t kDataReady = uart::Lsr::DataReady;
constexpr uint8_t kThrEmpty = uart::Lsr::ThrEmpty;
constexpr uint8_t kRealTime = 0xF8;
constexpr unsigned kSendWait = 99;    // line status reads
constexpr uint16_t kBiosSegment = 0x40;

uint16_t reg(uint16_t offset) { return uint16_t(portsettings().serialmidi.base + offset); }

}  // namespace

int16_t uartinit(uint16_t index) {
  if (index > 3) return 0;
  SerialMidiSettings& serialmidi = portsettings().serialmidi;
  serialmidi.index = index;
  // The BIOS table holds one 16-bit base per port: index 1, COM2, is read at 0040:0002.
  serialmidi.base = biosword(kBiosSegment, uint16_t(index * 2));
  if (serialmidi.base == 0) return 0;
  outb(reg(kIntEnable), kNoInterrupts);
  // While the latch is open, the data and interrupt-enable registers hold the divisor instead: 3
  // goes out as low byte 3, high byte 0. Interrupts are therefore turned off before it opens, and
  // it must close again before MIDI bytes can pass.
  outb(reg(kLineControl), kOpenLatch);
  outb(reg(kData), uint8_t(serialmidi.divisor & 0xFF));
  outb(reg(kIntEnable), uint8_t(serialmidi.divisor >> 8));
  outb(reg(kLineControl), k8N1);
  outb(reg(kFifoControl), kFifos);
  return 1;
}

int16_t SerialMidiPort::reset() { return uartinit(portsettings().serialmidi.index); }

// Nothing to switch: uartinit already leaves the UART passing bytes both ways.
void SerialMidiPort::open() {}

void SerialMidiPort::close() { reset(); }

uint16_t SerialMidiPort::read(uint8_t* buf, uint16_t n) {
  uint16_t count = 0;
  while (count < n && !kbhit()) {
    // getbyte does not wait, so the loop takes only what has already arrived.
    int16_t b = getbyte();
    if (b < 0) break;
    buf[count++] = uint8_t(b);
    if (b >= kRealTime) break;
  }
  return count;
}

uint16_t SerialMidiPort::write(const uint8_t* bytes, uint16_t n) {
  uint16_t count = 0;
  while (count < n && putbyte(bytes[count])) count++;
  return count;
}

PortName SerialMidiPort::name() const {
  const SerialMidiSettings& serial = portsettings().serialmidi;
  PortName n;
  n.base = serial.base;
  std::snprintf(n.text, sizeof n.text, "COM%u at %X", unsigned(serial.index) + 1, n.base);
  return n;
}

int16_t SerialMidiPort::getbyte() {
  if (inb(reg(kLineStatus)) & kDataReady) return inb(reg(kData));
  return -1;
}

int16_t SerialMidiPort::putbyte(uint8_t byte) {
  // A transmitter still busy after 99 status reads makes write stop there and return the count
  // sent so far.
  for (unsigned i = 0; i < kSendWait; i++) {
    if (inb(reg(kLineStatus)) & kThrEmpty) {
      outb(reg(kData), byte);
      return 1;
    }
  }
  return 0;
}

std::unique_ptr<MidiPort> serialdetect() {
  int index = platform::pcenv::comindex();
  if (index < 0) return nullptr;
  if (!uartinit(uint16_t(index))) return nullptr;
  return std::unique_ptr<MidiPort>(new (std::nothrow) SerialMidiPort);
}
