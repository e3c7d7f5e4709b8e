// A link whose output goes to the synthesiser in the process (out=synth on any kind of link):
// its input is the link it wraps, whose messages it hands on as they are; what the card sends
// plays on the synthesiser, from its start (it needs no set-up handed over: it hears the one
// the run sends). Without a synthesiser (no soundfont, say; said
// once when the link opens) the output goes nowhere.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/links/linkspec.h"
#include "platform/links/midilink.h"
#include "platform/links/synth/synth.h"

namespace platform {

class SynthOut : public MidiLink {
 public:
  SynthOut(std::unique_ptr<MidiLink> in, std::unique_ptr<Synth> synth)
      : in_(std::move(in)), synth_(std::move(synth)) {}

  const std::string& name() const override { return in_->name(); }
  std::string peers() const override;
  void next() override { in_->next(); }
  bool send(const uint8_t* p, size_t n) override {
    if (synth_) synth_->play(p, n);
    return true;
  }
  void setspeed(unsigned bps) override { in_->setspeed(bps); }
  // The wrapped link is watched by the pacer itself.
  int wakefd() const override { return -1; }
  void onwake(short) override {}

 protected:
  bool look() override;

 private:
  std::unique_ptr<MidiLink> in_;
  std::unique_ptr<Synth> synth_;
  bool said_ = false;
};

// Its section of keyrelay --list: the synthesiser and its soundfont, or why there is none.
void listsynth(std::FILE* to);

// The link the description names with its output on the synthesiser; the reason the
// synthesiser cannot start is said once, and the link is kept without output. KEYRELAY_AUDIO=
// none asks for no synthesiser: a link that only may have one (a song) then stays as it is.
std::unique_ptr<MidiLink> withsynth(std::unique_ptr<MidiLink> in, const LinkSpec& spec,
                                    bool optional);

}  // namespace platform
