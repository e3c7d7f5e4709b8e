#include "platform/links/songplayer.h"

#include <cstring>

#include "midi/midiwire.h"

namespace platform {
namespace {

// Every channel message as its bytes, and every system-exclusive message to sysex: the resets
// are wire bytes like any other.
constexpr uint16_t kOptions = MF_RAWNOTES | MF_RAWPOLYPRESSURE | MF_RAWCONTROLLERS |
                              MF_RAWPROGRAM | MF_RAWCHANPRESSURE | MF_RAWPITCHBEND | MF_NORESETS;
constexpr uint8_t kNoteOff = 0x80, kNoteOn = 0x90;

// Only the header, to hear why a file has none: the player reads it in its constructor, where
// its own error operation cannot take the message yet.
class HeaderProbe : public MidiFile {
 public:
  explicit HeaderProbe(FILE* f) : MidiFile(nullptr, f, BS_READ) {}
  void error(const char* text) override {
    if (why.empty()) why = text;
  }
  void warning(const char*) override {}
  std::string why;
};

}  // namespace

std::unique_ptr<SongPlayer> SongPlayer::load(FILE* f, std::string& why) {
  {
    HeaderProbe probe(f);
    if (!probe.readheader()) {
      why = probe.why.empty() ? "cannot be read" : probe.why;
      return nullptr;
    }
    if (probe.ntracks == 0 || probe.ntracks > maxtracks) {
      why = probe.ntracks ? "more than 255 tracks" : "no tracks";
      return nullptr;
    }
  }
  auto p = std::make_unique<SongPlayer>(f);
  const int16_t div = p->unitsperbeat_;
  const bool smpte = div < 0 && (div & 0xFF) != 0;
  if (div == 0 || (div < 0 && !smpte)) {
    why = "no time division in the header";
    return nullptr;
  }
  if (!p->begin()) {
    why = p->problem().empty() ? "cannot be played" : p->problem();
    return nullptr;
  }
  InQueue instant;
  size_t total = 0;
  for (int64_t at; p->next(instant, at); instant.clear()) total += instant.messages();
  if (!p->problem().empty()) {
    why = p->problem();
    return nullptr;
  }
  if (total == 0) {
    why = "nothing to play (no channel messages)";
    return nullptr;
  }
  if (!p->begin()) {
    why = "cannot be played";
    return nullptr;
  }
  return p;
}

SongPlayer::SongPlayer(FILE* f) : TrackPlayer(nullptr, f, BS_READ) { options = kOptions; }

bool SongPlayer::begin() {
  ended_ = false;
  stepping_ = false;
  lastus_ = 0;
  ms_ = 0;
  prevms_ = 0;
  std::memset(sounding_, 0, sizeof sounding_);
  return playbegin() != 0;
}

bool SongPlayer::next(InQueue& out, int64_t& atus) {
  reading_ = true;
  while (!ended_) {
    notes_.clear();
    bytes_.clear();
    ends_.clear();
    if (stopflag || !playstep()) {
      ended_ = true;
      break;
    }
    if (stopflag) {
      // A pause too long to be real ends the song before it, not an hour later.
      ends_.clear();
      ended_ = true;
      cut_ = pause_;
      break;
    }
    lastus_ = instantus();
    for (size_t i = 0; i + 2 < notes_.size(); i += 3) {
      const uint8_t st = notes_[i], note = notes_[i + 1], vel = notes_[i + 2];
      sounding_[st & 0x0F][note] = (st & 0xF0) == kNoteOn && vel != 0;
    }
    if (!ends_.empty()) {
      for (size_t i = 0, from = 0; i < ends_.size(); from = ends_[i++])
        out.push(bytes_.data() + from, ends_[i] - from);
      atus = lastus_;
      reading_ = false;
      return true;
    }
  }
  reading_ = false;
  return false;
}

void SongPlayer::notesoff(InQueue& out) {
  for (uint8_t c = 0; c < 16; c++)
    for (uint8_t n = 0; n < 128; n++) {
      if (!sounding_[c][n]) continue;
      const uint8_t off[3] = {uint8_t(kNoteOff | c), n, 0x40};
      out.push(off, sizeof off);
      sounding_[c][n] = 0;
    }
}

void SongPlayer::add(const uint8_t* p, size_t n) {
  bytes_.insert(bytes_.end(), p, p + n);
  ends_.push_back(bytes_.size());
}

// The pause that stops a pass comes from the clock before the instant after it is read, so
// what is left then is what the pass leaves out, that instant included. Only then: a long
// delta met while an instant is read does not stop the play, and counting at each would make
// a file full of them slow to open.
void SongPlayer::largepause(uint32_t ticks) {
  if (stepping_) pause_ = PauseCut{curtrack, static_cast<uint32_t>(curticks), ticks, unplayed()};
}

void SongPlayer::error(const char* text) {
  if (problem_.empty()) problem_ = text;
}

int64_t SongPlayer::instantus() {
  const int16_t div = unitsperbeat_;
  if (div < 0) {
    // Time code: frames per second as a negative high byte (-29 is 29.97), ticks per frame.
    const int64_t fps = -static_cast<int8_t>(static_cast<uint16_t>(div) >> 8);
    const int64_t tpf = div & 0xFF;
    const int64_t ticks = static_cast<uint32_t>(curticks);
    if (fps <= 0 || tpf == 0) return 0;
    if (fps == 29) return ticks * 100000000 / (2997 * tpf);
    return ticks * 1000000 / (fps * tpf);
  }
  if (timedivisor <= 0) return 0;
  // The reader's clock is 32-bit and wraps after 24 days; no step between two instants is
  // longer than an hour, so the steps add up here without wrapping.
  ms_ += static_cast<uint32_t>(curms) - static_cast<uint32_t>(prevms_);
  prevms_ = curms;
  return ms_ * 1000 + int64_t{msrest} * 1000 / timedivisor;
}

int32_t SongPlayer::readevent(int32_t end) {
  stepping_ = false;
  return TrackPlayer::readevent(end);
}

void SongPlayer::rawmessage(uint8_t status, uint16_t length, const uint8_t* data) {
  if (!reading_ || !midiwire::ischannel(status) || length != midiwire::datalength(status)) return;
  // A data byte with its top bit set would read as a status on the wire: such a message
  // is left out rather than let it break the stream.
  for (uint16_t i = 0; i < length; i++)
    if (midiwire::isstatus(data[i])) return;
  uint8_t msg[3] = {status, length > 0 ? data[0] : uint8_t(0), length > 1 ? data[1] : uint8_t(0)};
  add(msg, size_t(1) + length);
  const uint8_t kind = status & 0xF0;
  if (kind == kNoteOn || kind == kNoteOff)
    notes_.insert(notes_.end(), {status, data[0], data[1]});
}

void SongPlayer::sysex(uint16_t length, const uint8_t* data) { sysexbody(data, length); }

void SongPlayer::sysexat(FILE* f, int32_t position, int32_t length) {
  if (!reading_ || !f || position < 0 || length <= 0) return;
  std::vector<uint8_t> body(static_cast<size_t>(length));
  const long was = std::ftell(f);
  const bool got = std::fseek(f, position, SEEK_SET) == 0 &&
                   std::fread(body.data(), 1, body.size(), f) == body.size();
  if (was >= 0) std::fseek(f, was, SEEK_SET);
  if (got) sysexbody(body.data(), static_cast<uint32_t>(body.size()));
}

// The reader hands on a whole exclusive up to its F7, a split one joined; escapes (F7 events
// of their own) do not come here and are left out like the file's other system events. A body
// with a status byte inside would end the message on the wire and start another: left out.
void SongPlayer::sysexbody(const uint8_t* data, uint32_t length) {
  if (!reading_ || length == 0 || data[length - 1] != midiwire::eox) return;
  for (uint32_t i = 0; i + 1 < length; i++)
    if (midiwire::isstatus(data[i])) return;
  bytes_.push_back(midiwire::sysex);
  bytes_.insert(bytes_.end(), data, data + length);
  ends_.push_back(bytes_.size());
}

}  // namespace platform
