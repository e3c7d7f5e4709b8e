// Real-time priority for the thread that polls the ports, where the system allows it.
//
// Under a loaded machine the scheduler, not the program, sets the echo's worst latency; audio
// programs run their MIDI path at a real-time priority for that reason. The polling thread
// takes SCHED_FIFO when RLIMIT_RTPRIO or CAP_SYS_NICE allows it, with SCHED_RESET_ON_FORK, so
// threads and processes started later (the window's, a library's) begin at normal priority.
// KEYRELAY_REALTIME chooses: unset or empty tries and says nothing when refused; 0 or off
// never tries; 1 or on tries and says a refusal once. Without it, the thread asks the fair
// scheduler for a short slice (100 us, where the kernel takes one: EEVDF, Linux 6.12 on), so
// that waking for a message it runs before a busy neighbour's slice ends.
//
// The decision is plain logic (realtime::wanted, realtime::outcome) so that tests need no
// privileges; realtimestart() feeds it what the system says.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
namespace realtime {

// Any real-time priority is above the normal-priority load the echo has to outrun; this one
// stays below what delivers the MIDI it echoes: a JACK server at its default priority (10)
// and its clients' process threads (5), the kernel's threaded interrupts (50).
constexpr int kPriority = 4;
// How long a real-time thread kept busy sleeps, once a quantum of the pacer, so that what runs
// below it on this CPU still gets a turn.
constexpr int64_t kRestUs = 20;

enum class Ask { Auto, Off, On, Unknown };

// KEYRELAY_REALTIME's value; null or empty is Auto.
Ask askfor(const char* value);

// The priority to ask the scheduler for under the soft RLIMIT_RTPRIO limit, 0 for none. A
// limit of 0 is still tried: root and CAP_SYS_NICE are not bound by it.
int wanted(Ask ask, uint64_t rtlimit);

struct Outcome {
  bool rest = false;  // the pacer rests when busy
  std::string line;   // said once; empty for nothing
};
// What follows the scheduler's answer: err is 0 when the priority was taken, else its errno;
// priority 0 means it was not asked for.
Outcome outcome(Ask ask, const char* value, int priority, int err, uint64_t rtlimit);

}  // namespace realtime

// Applies KEYRELAY_REALTIME to the calling thread and the pacer of the machine in use.
void realtimestart();

// For a thread that carries MIDI to the polling thread (the ALSA client's input), once it runs:
// when the process's main thread runs at real-time priority and this thread does not, it takes
// the same; otherwise it asks the fair scheduler for a short slice, as the main thread does.
// Once per thread is enough.
void realtimejoin();

}  // namespace platform
