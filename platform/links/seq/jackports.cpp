#include <fcntl.h>
#include <jack/jack.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/links/seq/seqports.h"

namespace platform {
namespace {

constexpr const char* kListName = "keyrelay-list";

void nothing(const char*) {}

// A run's ports: its one client "keyrelay", or "keyrelay-NN" as JACK names a second run's.
bool ownport(const char* name) {
  if (std::strncmp(name, "keyrelay", 8) != 0) return false;
  const char* p = name + 8;
  if (*p == '-') {
    const char* digits = ++p;
    while (*p >= '0' && *p <= '9') p++;
    if (p == digits) return false;
  }
  return *p == ':';
}

// The MIDI ports of one direction, in the server's order.
void take(jack_client_t* c, unsigned long flags, std::vector<SeqPort>& ports) {
  const char** names = jack_get_ports(c, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
  for (size_t i = 0; names && names[i]; i++) {
    SeqPort p;
    p.name = names[i];
    p.source = flags == JackPortIsOutput;
    p.destination = flags == JackPortIsInput;
    p.own = ownport(names[i]);
    ports.push_back(p);
  }
  if (names) jack_free(names);
}

// libjack's metadata store writes to the standard error stream itself, past the error
// function (where there is no /dev/shm, for one): the stream goes nowhere meanwhile.
class Hushed {
 public:
  Hushed() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~Hushed() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  Hushed(const Hushed&) = delete;
  Hushed& operator=(const Hushed&) = delete;

 private:
  int saved_;
};

// The listing client kept between calls, null while none is, and whether its server went: a
// client of a server that went is let go of unclosed (closing it would wait for an answer that
// never comes; libjack frees it at its next open).
jack_client_t* keptjack = nullptr;
std::atomic<bool> keptgone{false};

void wentaway(void*) { keptgone.store(true, std::memory_order_release); }

void letgo(bool close) {
  if (keptjack && close && !keptgone.load(std::memory_order_acquire)) jack_client_close(keptjack);
  keptjack = nullptr;
}

}  // namespace

void keepnojackports() { letgo(true); }

bool readjackports(std::vector<SeqPort>& ports, std::string& why, bool keep) {
  ports.clear();
  if (keptjack && keptgone.load(std::memory_order_acquire)) letgo(false);
  if (!keptjack) {
    Hushed hushed;
    // libjack says on stderr that no server answers; the caller says it in its own line.
    jack_set_error_function(nothing);
    jack_set_info_function(nothing);
    jack_status_t status;
    keptjack = jack_client_open(kListName, JackNoStartServer, &status);
    if (!keptjack) {
      why = "no JACK server running";
      return false;
    }
    keptgone.store(false, std::memory_order_release);
    jack_on_shutdown(keptjack, wentaway, nullptr);
  }
  take(keptjack, JackPortIsOutput, ports);
  take(keptjack, JackPortIsInput, ports);
  if (!keep) letgo(true);
  return true;
}

}  // namespace platform
