// keyrelay's one JACK client, "keyrelay": the link's MIDI ports "in" and "out" (what comes in
// goes to the link's Handoff in the process callback; what the link sends waits in a ring for
// the next cycle), the count of the server's cycles, what a cycle carries on a MIDI port, the
// server going, the names of the MIDI ports there are from the registration callbacks, the
// joining of the link's ports to others, and the run's set-up for every new connection of the
// output, from a port ("setup") that is there only while a set-up goes out, connected to that
// destination alone.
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

#include "platform/links/seq/linkports.h"
#include "platform/links/seq/watch.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;
#include <jack/ringbuffer.h>

namespace platform {

class Handoff;

// Audio that a part of the process (the synthesiser) renders through keyrelay's client: its two
// ports "left" and "right", connected to the system's playback, filled in the process callback.
class JackAudio {
 public:
  virtual ~JackAudio() = default;
  // In the process callback: frames samples of each channel.
  virtual void render(uint32_t frames, float* left, float* right) = 0;
};

class JackWatch : public SeqWatch {
 public:
  // Null when no server can be reached. The handoff's eventfd is woken when the server goes,
  // when ports come, go or are connected, when a set-up has gone, by a cycle after
  // wantcycle(), and by the input, which goes to the handoff.
  static std::unique_ptr<JackWatch> open(Handoff& hand);
  ~JackWatch() override;
  JackWatch(const JackWatch&) = delete;
  JackWatch& operator=(const JackWatch&) = delete;

  bool gone() const override { return gone_.load(std::memory_order_acquire); }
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

  // The link's ports (ClientPorts, linkports.h): open on the client from the start, joined to
  // others here.
  bool openside(Side side, const std::string& part, std::string& why, bool& missing,
                std::string& joined);
  void stopinput() { listening_.store(false, std::memory_order_release); }
  // One whole message for the next cycle; dropped when the ring is full.
  void send(const uint8_t* p, size_t n);

  // The program's thread has handled (read, and echoed) the first n messages that came in: a
  // cycle that heard a message waits a little for it before it renders the audio, so that a
  // note played into keyrelay sounds in the cycle it came in, as in a synthesiser's own client.
  void handled(uint32_t n) { handled_.store(n, std::memory_order_release); }

  // The process's audio: while set, the client open now and every one opened after it (a
  // server that came back) gives it its ports. True when a client is open now to play it;
  // null takes it away, after which render is not called again.
  static bool setaudio(JackAudio* audio);
  // The sample rate of the client open now; 0 while there is none.
  static uint32_t clientrate();
  // The server went or does not answer: the watch is let go of unclosed, and the audio leaves
  // it for the next client.
  void retire();

 private:
  struct Port {
    std::string name;
    unsigned long flags = 0;
    uint64_t order = 0;  // when it came: the ports are listed in that order
  };
  JackWatch(jack_client_t* c, Handoff& hand);
  static int process(uint32_t frames, void* self);
  static int buffersize(uint32_t frames, void* self);
  static void shutdown(void* self);
  static void registration(uint32_t id, int reg, void* self);
  static void connection(uint32_t a, uint32_t b, int connect, void* self);
  // In the process callback: what came in, to the handoff; what waits, out; the set-up under
  // way, as much as the cycle takes.
  void readin(uint32_t frames);
  void writeout(uint32_t frames);
  void writesetup(uint32_t frames);
  void writeaudio(uint32_t frames);
  // Gives audio its ports here (registry lock held).
  void attach(JackAudio* audio);
  // On the program's thread: the next destination's set-up begins once the last is done.
  void nextsetup();

  jack_client_t* client_;
  Handoff& hand_;
  int efd_;
  jack_port_t* inport_ = nullptr;
  jack_port_t* outport_ = nullptr;
  jack_port_t* setupport_ = nullptr;  // while a set-up goes out; guarded by jobmu_
  jack_ringbuffer_t* ring_ = nullptr;  // what send() gave: length (2 bytes), then the bytes
  std::atomic<bool> listening_{true};
  // The audio played here: its ports and the renderer, which the callback only tries the lock
  // for.
  std::mutex audiomu_;
  JackAudio* audio_ = nullptr;
  std::atomic<jack_port_t*> left_{nullptr}, right_{nullptr};
  std::atomic<uint32_t> heard_{0}, handled_{0};  // messages that came in, and handled of them
  uint32_t rate_ = 48000;
  std::atomic<uint32_t> cycles_{0};
  std::atomic<bool> gone_{false}, want_{false}, news_{false};
  std::atomic<size_t> buffer_{0};
  std::string mine_[2];  // the link's ports by their full names, by side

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
