// The sequencer link's own JACK client, without ports: it counts the server's cycles, knows
// what a cycle carries on a MIDI port, and hears the server go.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/links/seq/watch.h"

typedef struct _jack_client jack_client_t;

namespace platform {

class JackWatch : public SeqWatch {
 public:
  // Null when no server can be reached. efd is woken when the server goes, and by a cycle
  // after wantcycle().
  static std::unique_ptr<JackWatch> open(int efd);
  ~JackWatch() override;
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;

  bool gone() const override { return gone_.load(std::memory_order_acquire); }
  void opening(const LinkSpec& spec) override;
  void opened(const LinkSpec& spec) override;

  uint32_t cycles() const { return cycles_.load(std::memory_order_acquire); }
  // Bytes a cycle carries on a MIDI port.
  size_t buffer() const { return buffer_.load(std::memory_order_relaxed); }
  // The next cycle wakes the program's thread.
  void wantcycle() { want_.store(true, std::memory_order_release); }

 private:
  JackWatch(jack_client_t* c, int efd) : client_(c), efd_(efd) {}
  static int process(uint32_t, void* self);
  static int buffersize(uint32_t frames, void* self);
  static void shutdown(void* self);
  // The MIDI outputs named like RtMidi's ("CLIENT:keyrelay").
  std::set<std::string> outputs() const;

  jack_client_t* client_;
  int efd_;
  std::atomic<uint32_t> cycles_{0};
  std::atomic<bool> gone_{false}, want_{false};
  std::atomic<size_t> buffer_{0};
  std::set<std::string> before_;  // the outputs there were before the link's opened
};

}  // namespace platform
