#include "app/recording.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "midi/midiwire.h"
#include "midi/midiwriter.h"
#include "platform/machine/pacer.h"

namespace {

// The longest delta written: half an hour. A longer silence gets an empty text event every half
// hour, since readers take a delta of an hour or 2^24 ticks for a mistake in the file.
constexpr int64_t kMaxGap = 1800LL * 1000000 * Recording::division / Recording::tempo;
constexpr uint16_t kMaxSysex = 0xFFFF;

}  // namespace

namespace {

constexpr size_t kFlushAt = 4096;
constexpr size_t kHeader = 14, kTrackHeader = 8;
constexpr uint8_t kEndOfTrack[4] = {0x00, 0xFF, 0x2F, 0x00};
// The marks kept of what was written: enough to step back past the 4 bytes of an end of track
// (an event is 2 bytes at least).
constexpr size_t kMarksKept = 4;

void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// "m:ss.mmm" of ticks.
std::string clocktime(int64_t ticks) {
  int64_t ms = ticks * Recording::tempo / Recording::division / 1000;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", (long long)(ms / 60000),
                (long long)(ms / 1000 % 60), (long long)(ms % 1000));
  return buf;
}

}  // namespace

std::unique_ptr<Recording> Recording::begin(const char* path) {
  if (!path || !*path) return nullptr;
  std::unique_ptr<Recording> r(new Recording(path));
  std::string why;
  if (!r->out_.begin(path, why)) {
    r->report(why.c_str());
    return nullptr;
  }
  r->open_ = true;
  r->fd_ = fileno(r->out_.file());
  // The header, the track's (its length patched at the end) and the tempo at 0.
  uint8_t head[kHeader + kTrackHeader] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1,
                                          uint8_t(division >> 8), uint8_t(division & 0xFF),
                                          'M', 'T', 'r', 'k', 0, 0, 0, 0};
  r->append(head, sizeof head, false);
  const uint8_t t[7] = {0x00, 0xFF, 0x51, 0x03, uint8_t(tempo >> 16), uint8_t(tempo >> 8),
                        uint8_t(tempo)};
  r->append(t, sizeof t, false);
  return r;
}

Recording::Recording(const char* path) : clock(platform::nowus), path_(path) {}

Recording::~Recording() { finish(); }

void Recording::start() { origin_ = clock(); }

int64_t Recording::now() const {
  if (origin_ < 0) return 0;
  int64_t us = clock() - origin_;
  if (us < 0) return 0;
  return (us * division + tempo / 2) / tempo;  // to the nearest tick
}

void Recording::sent(const uint8_t* bytes, uint16_t count) {
  if (!open_ || cut_) return;
  for (uint16_t i = 0; i < count; i++) {
    const uint8_t b = bytes[i];
    const bool insysex = wire_.insysex();
    switch (wire_.feed(b)) {
      case midiwire::Role::realtime:  // the program sends none, and FF is a meta event in a file
      case midiwire::Role::stray:
        break;
      case midiwire::Role::start:
        // Another status byte ends an exclusive, as on the wire; the writer adds the F7. A
        // channel message cut short is left out: its bytes alone would not read back as one.
        if (insysex) endsysex();
        have_ = 0;
        stamp_ = now();
        break;
      case midiwire::Role::running:
        have_ = 0;
        stamp_ = now();
        databyte(b);
        break;
      case midiwire::Role::data:
        databyte(b);
        break;
    }
  }
}

// System common messages (and a stray F7) the program never sends: their bytes are left out.
void Recording::databyte(uint8_t b) {
  if (wire_.status() == midiwire::sysex) {
    if (sysex_.size() < kMaxSysex)
      sysex_.push_back(b);
    else
      toolong_ = true;
    if (b == midiwire::eox) endsysex();
    return;
  }
  if (!midiwire::ischannel(wire_.status())) return;
  data_[have_++] = b;
  if (wire_.complete()) emit(wire_.status(), have_, data_);
}

void Recording::endsysex() {
  // One too long to keep is not whole, and an F0 that the next status byte followed at once
  // holds nothing: neither is written.
  if (!toolong_ && !sysex_.empty()) emit(midiwire::sysex, uint16_t(sysex_.size()), sysex_.data());
  sysex_.clear();
  toolong_ = false;
}

void Recording::emit(uint8_t status, uint16_t length, const uint8_t* data) {
  if (!open_ || cut_) return;
  int64_t at = stamp_ > written_ ? stamp_ : written_;
  for (; at - written_ > kMaxGap; written_ += kMaxGap) {
    uint8_t gap[8];
    size_t n = putvarlen(gap, uint32_t(kMaxGap));
    gap[n++] = 0xFF, gap[n++] = 0x01, gap[n++] = 0x00;  // an empty text event
    append(gap, n, false);
    runstatus_ = 0;
  }
  uint8_t head[8];
  size_t n = putvarlen(head, uint32_t(at - written_));
  written_ = at;
  if (status == midiwire::sysex) {
    // F0, the length, the data with its F7 (added where the exclusive was cut off).
    const bool addf7 = length == 0 || data[length - 1] != midiwire::eox;
    head[n++] = midiwire::sysex;
    n += putvarlen(head + n, uint32_t(length + addf7));
    std::vector<uint8_t> ev(head, head + n);
    ev.insert(ev.end(), data, data + length);
    if (addf7) ev.push_back(midiwire::eox);
    runstatus_ = 0;
    append(ev.data(), ev.size(), true);
    return;
  }
  // Note messages share their status byte, as the files smfkit writes do.
  if (!(status <= 0x9F && status == runstatus_ && length && !(data[0] & 0x80))) head[n++] = status;
  runstatus_ = status;
  for (uint16_t i = 0; i < length; i++) head[n++] = data[i];
  append(head, n, true);
}

void Recording::append(const uint8_t* bytes, size_t n, bool message) {
  if (cut_) return;
  pending_.insert(pending_.end(), bytes, bytes + n);
  if (message) messages_++;
  marks_.push_back({ondisk_ + pending_.size(), written_, messages_});
  if (pending_.size() >= kFlushAt) flush();
}

bool Recording::flush() {
  size_t at = 0;
  while (at < pending_.size()) {
    ssize_t w = ::write(fd_, pending_.data() + at, pending_.size() - at);
    if (w > 0) {
      at += size_t(w);
      ondisk_ += uint64_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    pending_.clear();
    cut(w < 0 ? errno : ENOSPC);
    return false;
  }
  pending_.clear();
  if (marks_.size() > kMarksKept) marks_.erase(marks_.begin(), marks_.end() - kMarksKept);
  return true;
}

// The file ends after the last event that leaves room, in what was written, for the end of
// track: the bytes there are the file's already, so ending it there needs no more of the disk.
void Recording::cut(int err) {
  cut_ = true;
  const Mark* last = nullptr;
  for (const Mark& m : marks_)
    if (m.end + sizeof kEndOfTrack <= ondisk_ && m.end >= kHeader + kTrackHeader) last = &m;
  if (!last) {
    // Not even the header fitted: there is no file to keep.
    open_ = false;
    report(std::strerror(err));
    return;
  }
  cutend_ = last->end;
  std::string why = std::string(std::strerror(err)) + ": the recording stops at " +
                    clocktime(last->ticks) + " (" + std::to_string(last->count) +
                    " messages kept); what comes after is not recorded";
  report(why.c_str());
  marks_.clear();
}

// Ends the track (after the cut, where there was one) and patches its length.
bool Recording::close(std::string& why) {
  uint64_t end;
  if (!cut_) {
    append(kEndOfTrack, sizeof kEndOfTrack, false);
    if (!cut_) flush();
  }
  if (cut_) {
    end = cutend_ + sizeof kEndOfTrack;
    if (pwrite(fd_, kEndOfTrack, sizeof kEndOfTrack, off_t(cutend_)) != sizeof kEndOfTrack ||
        ftruncate(fd_, off_t(end)) != 0) {
      why = std::strerror(errno);
      return false;
    }
  } else {
    end = ondisk_;
  }
  uint8_t length[4];
  put32(length, uint32_t(end - kHeader - kTrackHeader));
  if (pwrite(fd_, length, sizeof length, kHeader + 4) != sizeof length ||
      lseek(fd_, off_t(end), SEEK_SET) < 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

int16_t Recording::finish() {
  if (result_ >= 0) return result_;
  result_ = 0;
  if (!open_) {
    out_.abandon();
    return result_;
  }
  open_ = false;
  std::string why;
  bool ok = close(why) && out_.commit(why);
  if (!ok) {
    out_.abandon();
    report(why.empty() ? "write error" : why.c_str());
    return result_;
  }
  result_ = 1;
  return result_;
}

void Recording::report(const char* why) const {
  std::fprintf(stderr, "keyrelay: KEYRELAY_RECORD=%s: %s\n", path_.c_str(), why);
}
