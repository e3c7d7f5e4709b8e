// The sequencer link's own JACK client: it counts the server's cycles, knows what a cycle
// carries on a MIDI port, hears the server go, keeps the names of the MIDI ports there are
// from the registration callbacks, joins the link's ports to others, and gives every new
// connection of the link's output the run's set-up from a port of its own ("setup"),
// connected to that destination alone for as long as the set-up takes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/links/seq/watch.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace platform {

class JackWatch : public SeqWatch {
 public:
  // Null when no server can be reached. efd is woken when the server goes, when ports come,
  // go or are connected, when a set-up has gone, and by a cycle after wantcycle().
  static std::unique_ptr<JackWatch> open(int efd);
  ~JackWatch() override;
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;

  bool gone() const override { return gone_.load(std::memory_order_acquire); }
  void opening() override;
  void opened(Side side, const std::string& joined) override;
  News heed() override;
  void beforesend() override;
  bool busy() const override;
  std::vector<std::string> ports(Side side) const override;
  bool join(Side side, const std::string& peer) override;

  uint32_t cycles() const { return cycles_.load(std::memory_order_acquire); }
  // Bytes a cycle carries on a MIDI port.
  size_t buffer() const { return buffer_.load(std::memory_order_relaxed); }
  // The next cycle wakes the program's thread.
  void wantcycle() { want_.store(true, std::memory_order_release); }

 private:
  struct Port {
    std::string name;
    unsigned long flags = 0;
    uint64_t order = 0;  // when it came: the ports are listed in that order
  };
  JackWatch(jack_client_t* c, int efd) : client_(c), efd_(efd) {}
  static int process(uint32_t frames, void* self);
  static int buffersize(uint32_t frames, void* self);
  static void shutdown(void* self);
  static void registration(uint32_t id, int reg, void* self);
  static void connection(uint32_t a, uint32_t b, int connect, void* self);
  // The link's ports named like RtMidi's ("CLIENT:keyrelay"), by side.
  std::set<std::string> linkports(Side side) const;
  // In the process callback: the set-up under way, as much as the cycle takes.
  void writesetup(uint32_t frames);
  // On the program's thread: the next destination's set-up begins once the last is done.
  void nextsetup();

  jack_client_t* client_;
  int efd_;
  jack_port_t* setupport_ = nullptr;
  std::atomic<uint32_t> cycles_{0};
  std::atomic<bool> gone_{false}, want_{false}, news_{false};
  std::atomic<size_t> buffer_{0};
  std::set<std::string> before_[2];  // the link's ports before one of a side opened
  std::string mine_[2];              // the link's ports, by side

  mutable std::mutex mu_;  // guards what the callbacks fill in
  std::map<jack_port_t*, Port> ports_;
  uint64_t order_ = 0;
  std::vector<std::string> went_;
  bool came_ = false;
  std::vector<std::pair<std::string, std::string>> connected_;  // (from, to), not looked at yet

  // The set-ups: destinations waiting, and the one under way, which the process callback
  // writes (it only tries the lock).
  std::set<std::string> expected_;  // connections whose set-up the watch gave already
  std::deque<std::string> queue_;
  std::string dest_;
  std::mutex jobmu_;
  std::vector<std::vector<uint8_t>> job_;
  size_t jobat_ = 0;
  bool jobon_ = false;
  bool seen_ = false;  // the set-up port was seen connected in a cycle before
  std::atomic<bool> jobdone_{false};
};

}  // namespace platform
