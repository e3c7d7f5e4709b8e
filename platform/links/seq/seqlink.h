// The sequencer link: the ALSA sequencer or JACK through keyrelay's own client on each
// (alsawatch.h, jackwatch.h), its input handed over from their threads (handoff.h). Over ALSA a message goes to the sequencer as soon as
// its last byte came; over JACK the link on top (jacklink.h) paces the output by the server's
// cycles and follows a server that goes and comes back. A port named by a part of its name that
// is not there is waited for on a virtual port, and one that goes is waited for again; the
// watch (watch.h) tells when ports come and go, and gives every new connection of the output
// the set-up as the program last handed it over.
#pragma once

#include <memory>
#include <string>

#include "platform/links/linkspec.h"
#include "platform/links/inlink.h"
#include "platform/links/seq/follow.h"
#include "platform/links/seq/heldnotes.h"
#include "platform/links/seq/handoff.h"
#include "platform/links/seq/linkports.h"
#include "platform/links/seq/watch.h"
#include "platform/machine/pacer.h"

namespace platform {

// No link, and the reason in why, when the link cannot be opened.
std::unique_ptr<MidiLink> openseqlink(const LinkSpec& spec, std::string& why);

// The link over ports not opened yet: with none given, those of keyrelay's one client on the
// server (ALSA's here, JACK's in JackLink); a test may bring ports of its own.
class SeqLink : public InLink {
 public:
  SeqLink(std::string name, std::unique_ptr<LinkPorts> ports);
  ~SeqLink() override;
  SeqLink(const SeqLink&) = delete;
  SeqLink& operator=(const SeqLink&) = delete;

  // Opens the ports the description names; false, with the reason in why, when one fails.
  bool open(const LinkSpec& spec, std::string& why);

  int wakefd() const override { return !inqueue().full() ? hand_.fd() : -1; }
  void onwake(short revents) override;
  bool send(const uint8_t* p, size_t n) override;
  void setup(const MidiSetup& s) override { setup_ = s; }
  std::string peers() const override;
  // False while the sequencer the link was on is gone.
  bool connected() const { return ports_ != nullptr; }

 protected:
  void gather() override;
  // Opens the ports the description names, on the client's ports unless others were given.
  virtual bool start(std::string& why);
  // One whole message for the peer.
  virtual void topeer(const uint8_t* p, size_t n) { ports_->send(p, n); }

  // What the watch heard: ports to join, ports that went.
  void heed();

  Handoff hand_;
  uint32_t drained_ = 0;  // messages taken from the handoff so far
  LinkSpec spec_;
  MidiSetup setup_;  // what a new connection of the output gets first
  Follower follow_[2];  // by SeqWatch::Side
  HeldNotes held_;      // what the keyboard followed with in= holds down
  // The ports go before the watch, and both before the eventfd and the set-up they use.
  std::unique_ptr<SeqWatch> watch_;
  std::unique_ptr<LinkPorts> ports_;
  PaceHandle paced_;

 private:
  // Opens the port of one side, a virtual one to wait on when the port named is not there
  // and a watch can tell when it comes.
  bool openside(SeqWatch::Side side, std::string& why);

  bool overflowonce_ = false;
  // A port that could not be joined yet is tried again this often.
  static constexpr int64_t kRejoinUs = 50000;
  PaceHandle rejoin_;
  bool rejoining_ = false;
  int64_t lastrejoin_ = 0;
};

}  // namespace platform
