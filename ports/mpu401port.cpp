/*
 * Drives an MPU-401 by polling its status port. Detection picks an address and stores it in the
 * shared Mpu401Settings, which later port accesses read back, so the port object itself holds
 * nothing. Opening, reading and writing first try to put the interface in UART mode; a reset drops
 * the mark for that mode, so the next of these calls enters it again.
 */
#include "ports/mpu401port.h"

#include <cstdio>
#include <new>

#include "platform/hw/mpu401regs.h"
#include "platform/hw/pcenv.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/machine.h"
#include "ports/portsettings.h"

namespace {

namespace mpu = platform::mpu;
constexpr uint8_t kOutputBusy = mpu::Status::OutputBusy;
constexpr uint8_t kInputEmpty = mpu::Status::InputEmpty;
constexpr uint8_t kReset = mpu::Cmd::Reset;
constexpr uint8_t kEnterUart = mpu::Cmd::EnterUart;
constexpr uint8_t kAck = mpu::Ack;
constexpr uint8_t kRealTime = 0xF8;  // this and above: real-time bytes
constexpr unsigned kWait = 65535;    // status reads per wait

int16_t inputstep() {
  Mpu401Settings& mpu401 = portsettings().mpu401;
  for (unsigned i = 0; i < kWait; i++)
    if (!(inb(mpu401.command) & kInputEmpty)) return inb(mpu401.data);
  return -1;
}

// Waits for the interface to take a byte, then writes it. A data byte is done at that point; a
// command succeeds only once the interface acknowledges it.
int16_t outputstep(uint16_t port, uint8_t byte) {
  Mpu401Settings& mpu401 = portsettings().mpu401;
  bool ready = false;
  for (unsigned i = 0; i < kWait && !ready; i++) ready = !(inb(mpu401.command) & kOutputBusy);
  // A reset byte goes out even to an interface that never showed ready.
  if (!ready && byte != kReset) return 0;
  outb(port, byte);
  if (port == mpu401.data) return 1;
  // Bytes other than the acknowledgement are read and thrown away, so input still queued ahead of
  // it does not end the wait.
  for (unsigned i = 0; i < kWait; i++)
    if (!(inb(mpu401.command) & kInputEmpty) && inb(mpu401.data) == kAck) return 1;
  return 0;
}

int16_t resetroutine() {
  Mpu401Settings& mpu401 = portsettings().mpu401;
  // Cleared before the command goes out, so even an unanswered reset makes the next enteruart
  // start over.
  mpu401.uartmode = 0;
  return outputstep(mpu401.command, kReset);
}

std::unique_ptr<MidiPort> found() { return std::unique_ptr<MidiPort>(new (std::nothrow) Mpu401Port); }

void useaddress(uint16_t data) {
  Mpu401Settings& mpu401 = portsettings().mpu401;
  mpu401.data = data;
  mpu401.command = uint16_t(data + 1);
}

}  // namespace

int16_t Mpu401Port::enteruart() {
  Mpu401Settings& mpu401 = portsettings().mpu401;
  if (mpu401.uartmode) return 1;
  reset();
  if (!outputstep(mpu401.command, kEnterUart)) return 0;
  mpu401.uartmode = 1;
  return 1;
}

int16_t Mpu401Port::reset() { return resetroutine(); }

void Mpu401Port::open() { enteruart(); }

void Mpu401Port::close() { reset(); }

uint16_t Mpu401Port::read(uint8_t* buf, uint16_t n) {
  enteruart();
  uint16_t count = 0;
  while (count < n && !kbhit()) {
    int16_t b = getbyte();
    if (b < 0) break;
    buf[count++] = uint8_t(b);
    // A real-time byte ends the read at once: with room to spare, 90 3C F8 64 gives three bytes
    // now and leaves 64 for the next call.
    if (b >= kRealTime) break;
  }
  return count;
}

uint16_t Mpu401Port::write(const uint8_t* bytes, uint16_t n) {
  enteruart();
  uint16_t count = 0;
  while (count < n && putbyte(bytes[count])) count++;
  return count;
}

PortName Mpu401Port::name() const {
  PortName n;
  n.base = portsettings().mpu401.data;
  std::snprintf(n.text, sizeof n.text, "MPU-401 at %X", n.base);
  return n;
}

int16_t Mpu401Port::getbyte() { return inputstep(); }

int16_t Mpu401Port::putbyte(uint8_t byte) { return outputstep(portsettings().mpu401.data, byte); }

std::unique_ptr<MidiPort> mpu401detect() {
  portsettings().mpu401.uartmode = 0;
  if (uint16_t data; platform::pcenv::mpuport(data)) {
    useaddress(data);
    if (resetroutine()) return found();
  }
  // The address is stored before each try because resetroutine works on the settings; the one that
  // answers simply stays there.
  for (uint16_t data : {uint16_t(0x330), uint16_t(0x300)}) {
    useaddress(data);
    if (resetroutine()) return found();
  }
  return nullptr;
}
