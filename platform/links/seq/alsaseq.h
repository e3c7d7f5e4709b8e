// What the sequencer link's ALSA parts share: which ports count as MIDI ports a link can join
// (the kinds a link joins), what a source and a destination must allow, and a walk over every
// port of every client.
#pragma once

#include <alsa/asoundlib.h>

namespace platform::alsaseq {

constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
constexpr unsigned kMidiTypes =
    SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTH | SND_SEQ_PORT_TYPE_APPLICATION;

// alsa-lib writes its troubles to the standard error stream itself ("ALSA lib conf.c:...": no
// sequencer, no sound card for an audio driver that probes one); keyrelay says them once in
// its own words instead. For the whole process, from the first use of alsa-lib on.
inline void quietalsa(const char*, int, const char*, int, const char*, ...) {}
inline void hushalsa() { snd_lib_error_set_handler(quietalsa); }

// Calls f(client, port) for every port the sequencer lists, client by client.
template <class F>
void eachport(snd_seq_t* seq, F f) {
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) f(client, port);
  }
}

}  // namespace platform::alsaseq
