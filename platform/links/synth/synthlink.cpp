/*
 * Pairs a wrapped input link with the synthesiser, so that input comes from the one and output
 * plays on the other. withsynth() builds the pair from the environment settings and still returns
 * a link when the synthesiser cannot start.
 */
#include "platform/links/synth/synthlink.h"

#include "base/environment.h"
#include "platform/machine/machine.h"

namespace platform {

std::string SynthOut::peers() const {
  return in_->peers() + " | out -> " + (synth_ ? synth_->name() : "nothing (no synthesiser)");
}

bool SynthOut::look() {
  // The loading thread can fail long after the link opened, so failure is polled here.
  // takereport() empties its text, and without said_ every later call would report an empty
  // reason.
  if (synth_ && !said_ && synth_->failed()) {
    said_ = true;
    report("synth: " + synth_->takereport());
  }
  // Asked each time, not kept: the wrapped link's queue may move its message's bytes when it
  // takes in more.
  const bool waiting = in_->waiting();
  if (waiting) setfront(in_->message());
  return waiting;
}

void listsynth(std::FILE* to) {
  const char* named = givensetting(env::Soundfont);
  // An empty name makes findsoundfont() search the installed soundfonts.
  const std::string font = findsoundfont(named ? named : "");
  std::fprintf(to, "The built-in synthesiser (out=synth on any link: KEYRELAY_MPU='seq:in=KEYBOARD,"
                   "out=synth'; KEYRELAY_SOUNDFONT, KEYRELAY_AUDIO):\n");
  if (font.empty())
    std::fprintf(to, "  no soundfont: install fluid-soundfont-gm, or name one in KEYRELAY_SOUNDFONT\n");
  else
    std::fprintf(to, "  %s  %s\n", Synth::nameof(font).c_str(), font.c_str());
}

std::unique_ptr<MidiLink> withsynth(std::unique_ptr<MidiLink> in, const LinkSpec& spec,
                                    bool optional) {
  SynthSettings s;
  if (const char* f = givensetting(env::Soundfont)) s.soundfont = f;
  if (const char* a = givensetting(env::Audio)) s.audio = a;
  if (s.audio == "none") {
    if (optional) return in;
    say("%s: synth: KEYRELAY_AUDIO=none; the output goes nowhere", spec.text.c_str());
    return std::make_unique<SynthOut>(std::move(in), nullptr);
  }
  std::string why;
  auto synth = Synth::start(s, why);
  if (!synth) say("%s: synth: %s; the output goes nowhere", spec.text.c_str(), why.c_str());
  // With a null synth, send() drops each message and still returns true, while input keeps
  // flowing.
  return std::make_unique<SynthOut>(std::move(in), std::move(synth));
}

}  // namespace platform
