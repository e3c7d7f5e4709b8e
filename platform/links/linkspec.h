// A link description, as the KEYRELAY_* variables give one, read without opening anything, by
// the one table of link kinds (linkkinds.h):
//   seq  seq:jack  seq:alsa  seq:in=NAME,out=NAME (with jack or alsa among the options)
//   tty:PATH
//   fifo:in=PATH,out=PATH  (either part may be left out)
//   song:FILE.mid
//   none
// and out=synth on any of them for the synthesiser in the process.
#pragma once

#include <string>

namespace platform {

struct LinkKind;

struct LinkSpec {
  const LinkKind* kind = nullptr;  // the row of the table that read it
  std::string text;                // the description as given, the link's name in messages
  // seq: through JACK rather than the ALSA sequencer; parts of the names of existing ports to
  // join, empty for a virtual port.
  bool jack = false;
  std::string inport, outport;
  // fifo: the files read and written, empty for no input or no output.
  std::string inpath, outpath;
  // tty: the device; song: the MIDI file.
  std::string path;
  // out=synth: the output goes to the synthesiser in the process, whatever the kind.
  bool synth = false;

  // The kind's name ("seq"), "" before a description was read.
  std::string kindname() const;
};

// Reads a description by the table of link kinds. False, with the reason in why, when it
// names no link that could be opened.
bool parselink(const std::string& text, LinkSpec& spec, std::string& why);

}  // namespace platform
