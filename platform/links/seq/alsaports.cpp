#include <alsa/asoundlib.h>

#include <cstring>

#include "platform/links/seq/alsaseq.h"
#include "platform/links/seq/portmatch.h"
#include "platform/links/seq/seqports.h"

namespace platform {
namespace {

using namespace alsaseq;

// The System client (its Timer and Announce ports): no one plays into or out of them.
constexpr int kSystemClient = SND_SEQ_CLIENT_SYSTEM;

// A run's one client: its ports are the run's, not peers.
bool ownclient(const char* name) { return std::strcmp(name, "keyrelay") == 0; }

// The listing client kept between calls, null while none is.
snd_seq_t*& keptalsa() {
  static snd_seq_t* seq = nullptr;
  return seq;
}

}  // namespace

void keepnoalsaports() {
  if (keptalsa()) snd_seq_close(keptalsa());
  keptalsa() = nullptr;
}

bool readalsaports(std::vector<SeqPort>& ports, std::string& why, bool keep) {
  ports.clear();
  snd_seq_t* seq = keptalsa();
  if (!seq) {
    // alsa-lib says on stderr why the device did not open; the caller says it in its own line.
    alsaseq::hushalsa();
    int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (err < 0) {
      why = snd_strerror(err);
      return false;
    }
    snd_seq_set_client_name(seq, "keyrelay-list");
  }
  // The kinds of port a link joins; no name joins others.
  eachport(seq, [&](snd_seq_client_info_t* client, snd_seq_port_info_t* port) {
    int c = snd_seq_client_info_get_client(client);
    if (c == kSystemClient || !(snd_seq_port_info_get_type(port) & kMidiTypes)) return;
    const char* cname = snd_seq_client_info_get_name(client);
    unsigned caps = snd_seq_port_info_get_capability(port);
    SeqPort p;
    const char* pname = snd_seq_port_info_get_name(port);
    p.name = alsaportname(cname, pname, c, snd_seq_port_info_get_port(port));
    p.shortname = std::string(cname) + ":" + pname;
    p.source = (caps & kReadable) == kReadable;
    p.destination = (caps & kWritable) == kWritable;
    p.own = ownclient(cname);
    ports.push_back(p);
  });
  keptalsa() = seq;
  if (!keep) keepnoalsaports();
  return true;
}

}  // namespace platform
