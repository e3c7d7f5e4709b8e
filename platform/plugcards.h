// The MIDI cards of the machine a run uses, configured from the environment:
//
//   KEYRELAY_MPU        link behind the MPU-401 at MPU's address (else 0x330); default: the
//                       ports chosen on the ports page last time (portchoice.h), else the
//                       sequencer when one can be reached
//   KEYRELAY_SB         link behind the Sound Blaster DSP at BLASTER's A field (else 0x220),
//                       present only when BLASTER is set; default: the sequencer
//   KEYRELAY_COM1..4    link behind each COM port's UART; default: /dev/ttyS0..3 where a UART
//                       answers
//
// A link the user named that cannot be opened is reported in one line on stderr and its card
// stays out; a default that cannot be had is silent.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

void plugmidicards();

// The MIDI card at the I/O base, null for none.
class MidiCard;
MidiCard* midicardat(uint16_t base);

// Puts the link description names behind the card at base, in place of the one it has: ""
// when it opened, else why, and the card has its last link again (opened anew).
std::string relinkcard(uint16_t base, const std::string& description);

// Why a run found no MIDI port at all and what to try: brief for the status line, line for
// stderr, empty where KEYRELAY_MPU names a link (none, or one whose failure was said already).
struct NoPort {
  std::string brief, line;
};
NoPort noport();

}  // namespace platform
