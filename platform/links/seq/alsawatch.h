// The sequencer link's own ALSA sequencer client, subscribed to the System Announce port: it
// keeps the names of the ports there are from the announcements, joins the link's ports to
// others by subscriptions of its own, and sends the run's set-up from a port of its own,
// directly, to every new connection of the link's output. Its descriptor is in the pacer's
// poll; all of it runs on the program's thread.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/links/seq/watch.h"
#include "platform/machine/pacer.h"

typedef struct _snd_seq snd_seq_t;
typedef struct snd_midi_event snd_midi_event_t;
typedef struct snd_seq_event snd_seq_event_t;

namespace platform {

class AlsaWatch : public SeqWatch, public Wakeable {
 public:
  // Null when the sequencer cannot be opened. efd is woken when ports come or go.
  static std::unique_ptr<AlsaWatch> open(int efd);
  ~AlsaWatch() override;
  AlsaWatch(const AlsaWatch&) = delete;
  AlsaWatch& operator=(const AlsaWatch&) = delete;

  bool gone() const override { return false; }
  void opening() override;
  void opened(Side side, const std::string& joined) override;
  News heed() override;
  void beforesend() override;
  std::vector<std::string> ports(Side side) const override;
  bool join(Side side, const std::string& peer) override;

  int wakefd() const override { return fd_; }
  void onwake(short) override;

 private:
  struct Port {
    std::string name;  // "CLIENT:PORT C:P", as RtMidi names it
    unsigned caps = 0, type = 0;
    bool ours = false;  // of this process
  };
  AlsaWatch(snd_seq_t* seq, int efd);
  // Reads every announcement waiting; true when one told of ports.
  void readall();
  void take(const snd_seq_event_t& ev);
  void addport(int client, int port);
  void dropport(int key);
  void addclient(int client);
  void dropclient(int client);
  // Every port there is now, from nothing: after the announcements overflowed.
  void rescan();
  // This process's ports named like RtMidi's.
  std::set<int> own() const;
  void sendsetup(int dest);
  bool sendone(snd_seq_event_t& ev);

  snd_seq_t* seq_;
  int efd_, fd_ = -1, port_ = -1, self_ = -1;
  snd_midi_event_t* enc_ = nullptr;
  std::map<int, Port> ports_;  // by client << 8 | port
  std::set<int> before_;
  int mine_[2] = {-1, -1};     // the link's ports, by side
  std::set<int> expected_;     // joined by the watch: their subscription has had its set-up
  News news_;
  bool droppedonce_ = false;
  PaceHandle paced_;
};

}  // namespace platform
