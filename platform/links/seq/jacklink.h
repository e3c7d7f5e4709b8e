// The sequencer link over JACK. Its own client (jackwatch.h) counts the server's cycles and
// hears it go; the output goes to the client no faster than the cycles take it (budget.h), and the
// first message dropped while the server does not take them is reported once. A server that
// goes away is reported once; the link lets go of its clients without closing them (see
// abandon in jacklink.cpp), looks for the server every little while and opens its ports again
// when it is back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/links/seq/budget.h"
#include "platform/links/seq/jackwatch.h"
#include "platform/links/seq/seqlink.h"

namespace platform {

class JackLink : public SeqLink {
 public:
  using SeqLink::SeqLink;
  ~JackLink() override;

  // Messages that wait for the server's cycles.
  size_t held() const { return budget_.held(); }
  int wakefd() const override { return !inqueue().full() || !budget_.empty() ? hand_.fd() : -1; }
  void onwake(short revents) override;

 protected:
  bool start(std::string& why) override;
  // With nothing more to read, the program has handled all that came: the client hears so.
  bool look() override;
  void topeer(const uint8_t* p, size_t n) override;

 private:
  JackWatch* jack() const { return static_cast<JackWatch*>(watch_.get()); }
  // Hands the client the held messages that the coming cycle takes.
  void sendheld();
  // At the end: what is held goes out, for as long as the server takes it within a bound.
  void drain();
  // Says once that output is dropped.
  void dropped();
  void lose();
  // Lets go of the ports and the watch without closing them (see abandon).
  void letgo();
  // Whether the server has not run a cycle for kStalledMs: stopped, or too busy to serve.
  bool stalled();
  void retry();

  CycleBudget budget_{[] { return nowus(); }};
  PaceHandle retry_;
  int64_t lasttry_ = 0;
  bool lostonce_ = false, droppedonce_ = false, longonce_ = false;
};

}  // namespace platform
