// A link description, as the KEYRELAY_* variables give one, read without opening anything:
//   seq  seq:jack  seq:alsa  seq:in=NAME,out=NAME (with jack or alsa among the options)
//   tty:PATH
//   fifo:in=PATH,out=PATH  (either part may be left out)
//   song:FILE.mid
//   none
#pragma once

#include <string>

namespace platform {

struct LinkSpec {
  enum class Kind { None, Seq, Tty, Fifo, Song };
  Kind kind = Kind::None;
  std::string text;  // the description as given, the link's name in messages
  bool jack = false;    // seq: through JACK rather than the ALSA sequencer
  std::string in, out;  // seq: parts of existing port names, empty for a virtual port;
                        // fifo: paths, empty for no input or no output
  std::string path;     // tty: the device; song: the MIDI file
};

// Reads a description from the ordered table of link kinds. False, with the reason in why,
// when it names no link that could be opened.
bool parselink(const std::string& text, LinkSpec& spec, std::string& why);

}  // namespace platform
