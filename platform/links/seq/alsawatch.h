// keyrelay's one ALSA sequencer client, "keyrelay": the link's ports "in" and "out", and a
// third that no one can connect to or see in a patchbay (no subscription rights, not
// exported), subscribed by the client itself to the System Announce port. A thread of its own
// reads every event the client gets: what comes to "in" goes, framed into whole messages, to
// the link's Handoff; the announcements wait for the program's thread, which keeps from them
// the names of the ports there are, joins the link's ports to others by subscriptions, and
// sends the run's set-up from "out", directly, to every new connection of the output.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/links/seq/watch.h"

typedef struct _snd_seq snd_seq_t;
typedef struct snd_midi_event snd_midi_event_t;
typedef struct snd_seq_event snd_seq_event_t;

namespace platform {

class Handoff;

class AlsaWatch : public SeqWatch {
 public:
  // Null, with alsa-lib's reason in why, when the client cannot be made. What comes in goes
  // to hand, whose eventfd is also woken when ports come or go.
  static std::unique_ptr<AlsaWatch> open(Handoff& hand, std::string& why);
  ~AlsaWatch() override;
  AlsaWatch(const AlsaWatch&) = delete;
  AlsaWatch& operator=(const AlsaWatch&) = delete;

  bool gone() const override { return false; }
  News heed() override;
  void beforesend() override;
  std::vector<std::string> ports(Side side) const override;
  bool join(Side side, const std::string& peer) override;

  // The link's ports (ClientPorts, linkports.h): there from the start, joined to others here.
  bool openside(Side side, const std::string& part, std::string& why, bool& missing,
                std::string& joined);
  void stopinput() { listening_.store(false, std::memory_order_release); }
  // One whole message to every connection of the output.
  void send(const uint8_t* p, size_t n) { sendto(p, n, -1); }

 private:
  struct Port {
    std::string name;  // "CLIENT:PORT C:P"
    unsigned caps = 0, type = 0;
    bool ours = false;  // of this process
  };
  AlsaWatch(snd_seq_t* seq, Handoff& hand);
  // The input's thread: until stopfd_ is signalled.
  void listen();
  // Takes the announcements the input's thread kept; true when one told of ports.
  void readall();
  void take(const snd_seq_event_t& ev);
  void addport(int client, int port);
  void dropport(int key);
  void addclient(int client);
  void dropclient(int client);
  // Every port there is now, from nothing: after the announcements overflowed.
  void rescan();
  void sendsetup(int dest);
  // One message from "out", to dest (client << 8 | port) or, for -1, to its connections.
  // False when the sequencer would not take it.
  bool sendto(const uint8_t* p, size_t n, int dest);
  bool sendone(snd_seq_event_t& ev);

  snd_seq_t* seq_;
  Handoff& hand_;
  int self_ = -1;
  int mine_[2] = {-1, -1};  // the link's ports, by side
  int announce_ = -1;       // the port the announcements come to
  snd_midi_event_t* enc_ = nullptr;
  std::map<int, Port> ports_;  // by client << 8 | port
  std::set<int> expected_;     // joined by the watch: their subscription has had its set-up
  News news_;
  bool droppedonce_ = false;

  // Between the input's thread and the program's.
  std::atomic<bool> listening_{true};
  std::mutex mu_;                           // guards heard_ and lost_
  std::vector<snd_seq_event_t> heard_;      // announcements not taken yet
  bool lost_ = false;                       // announcements were lost: look at all again
  int stopfd_ = -1;
  std::thread thread_;
};

}  // namespace platform
