/* A keyboard on the ALSA sequencer that goes while it holds a note: a client "kr_keys" with
   one port others can read, which waits until someone reads it, presses the sustain pedal and
   a C4 on channel 1, waits a second and ends, its port with it. Exit status 1 when no one
   came within ten seconds. */
#include <alsa/asoundlib.h>
#include <unistd.h>

static void send3(snd_seq_t* seq, int port, int kind, int a, int b) {
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  snd_seq_ev_set_source(&ev, port);
  snd_seq_ev_set_subs(&ev);
  snd_seq_ev_set_direct(&ev);
  if (kind == 0xB0)
    snd_seq_ev_set_controller(&ev, 0, a, b);
  else
    snd_seq_ev_set_noteon(&ev, 0, a, b);
  snd_seq_event_output_direct(seq, &ev);
}

int main(void) {
  snd_seq_t* seq;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) return 1;
  snd_seq_set_client_name(seq, "kr_keys");
  int port = snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) return 1;
  snd_seq_port_info_t* info;
  snd_seq_port_info_alloca(&info);
  for (int i = 0; i < 1000; i++) {
    if (snd_seq_get_port_info(seq, port, info) == 0 && snd_seq_port_info_get_read_use(info) > 0) {
      send3(seq, port, 0xB0, 64, 127);
      send3(seq, port, 0x90, 60, 100);
      sleep(1);
      snd_seq_close(seq);
      return 0;
    }
    usleep(10000);
  }
  return 1;
}
