// The Sound Blaster DSP's registers and the commands of its polled MIDI, for the program's
// port and the emulated card alike.
#pragma once

#include <cstdint>

namespace platform::sb {

constexpr uint16_t Reset = 0x06;       // write 1, then 0
constexpr uint16_t ReadData = 0x0A;    // a byte from the DSP
constexpr uint16_t Write = 0x0C;       // writes: command or data; reads: write status
constexpr uint16_t ReadStatus = 0x0E;  // reads: read status
constexpr uint16_t Ports = 0x10;
constexpr uint16_t DefaultBase = 0x220;
constexpr uint8_t WriteBusy = 0x80;  // at Write: the DSP cannot take a byte
constexpr uint8_t DataReady = 0x80;  // at ReadStatus: a byte waits at ReadData
constexpr uint8_t ResetLine = 0x01;
constexpr uint8_t ResetAnswer = 0xAA;
constexpr uint8_t Unused = 0xFF;  // what a register the card does not decode reads
namespace Cmd {
constexpr uint8_t MidiReadPoll = 0x30;  // MIDI input, polled, until reset
constexpr uint8_t MidiWrite = 0x38;     // the next byte goes out as MIDI
}  // namespace Cmd

}  // namespace platform::sb
