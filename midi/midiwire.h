// The MIDI wire: how many data bytes each status byte takes, running status, real-time bytes
// that may fall between the bytes of another message, and a system exclusive bounded in length.
// Everything that turns a byte stream into messages (the live parser, the recording, the links,
// the song player, the file reader) takes its rules from here. Pure: no I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace midiwire {

constexpr uint8_t sysex = 0xF0;
constexpr uint8_t eox = 0xF7;

constexpr bool isstatus(uint8_t b) { return b & 0x80; }
constexpr bool isrealtime(uint8_t b) { return b >= 0xF8; }
constexpr bool ischannel(uint8_t b) { return b >= 0x80 && b < 0xF0; }

// Data bytes by status byte: -1 for the open-ended system exclusive, 0 for the messages that
// are their status alone (tune request, the end of an exclusive, real time, the undefined
// ones) and for data bytes, which are no status.
inline constexpr std::array<int8_t, 256> datalengths = [] {
  std::array<int8_t, 256> n{};
  for (int b = 0x80; b < 0xF0; b++) n[b] = (b & 0xE0) == 0xC0 ? 1 : 2;  // program, pressure: 1
  n[0xF0] = -1;
  n[0xF1] = 1;  // time code quarter frame
  n[0xF2] = 2;  // song position
  n[0xF3] = 1;  // song select
  return n;
}();
constexpr int datalength(uint8_t status) { return datalengths[status]; }

// What one byte of a stream is to the message it belongs to.
enum class Role : uint8_t {
  stray,     // a data byte of no message: no status in force
  realtime,  // a message of its own wherever it falls; the message around it goes on
  start,     // a status byte: begins a message and ends any that was unfinished
  running,   // a data byte that begins a further message under the running status
  data,      // a further byte of the message begun, the F7 that ends an exclusive included
};

// Follows a stream byte by byte: the running status, the data bytes still to come and
// whether an exclusive is open. Keeps no bytes; StreamFramer below keeps them.
class Framer {
 public:
  Role feed(uint8_t b) {
    if (isrealtime(b)) return Role::realtime;
    if (isstatus(b)) {
      if (b == eox && need_ < 0) {
        need_ = 0;
        return Role::data;
      }
      cut_ = need_ != 0;
      status_ = b;
      running_ = ischannel(b) ? b : 0;  // system messages cancel running status
      need_ = datalength(b);
      return Role::start;
    }
    if (need_ > 0) {
      need_--;
      return Role::data;
    }
    if (need_ < 0) return Role::data;
    if (!running_) return Role::stray;
    status_ = running_;
    need_ = datalength(running_) - 1;
    return Role::running;
  }

  // A whole channel message went by (its status and all its data bytes at once).
  void channelmessage(uint8_t status) {
    status_ = running_ = status;
    need_ = 0;
    cut_ = false;
  }

  // The message of the last byte fed (other than a real-time one) has all its bytes.
  bool complete() const { return need_ == 0; }
  // Its status byte, sent or implied by running status.
  uint8_t status() const { return status_; }
  // The last start ended a message that was not complete.
  bool cut() const { return cut_; }
  bool insysex() const { return need_ < 0; }
  uint8_t running() const { return running_; }

 private:
  uint8_t status_ = 0;
  uint8_t running_ = 0;
  int need_ = 0;  // data bytes still to come; -1 inside an exclusive
  bool cut_ = false;
};

// A message as a peer that takes messages wants it: a real-time byte, or a status with all its
// data bytes (an exclusive from F0 to its F7).
inline bool whole(const uint8_t* p, size_t n) {
  if (n == 0 || !isstatus(p[0])) return false;
  const int need = datalength(p[0]);
  if (need < 0) return n >= 2 && p[n - 1] == eox;
  if (p[0] == eox) return false;  // ends no exclusive
  return n == size_t(1 + need);
}

// Cuts a stream into the messages it carries and hands every byte on in one of them, in the
// order the stream has them: a whole message once its last byte came, each with its status
// byte (running status spelled out); a real-time byte at once, also from inside another
// message; a message cut short by the next status byte as it came; a data byte of no message,
// or an F7 that ends no exclusive, as one of its own. An exclusive longer than the bound keeps
// its first bytes and its F7. A peer that takes only whole messages asks whole() of each.
// One framing for a whole road: where a card takes the program's bytes, and where a link
// reads a byte stream.
class StreamFramer {
 public:
  static constexpr size_t defaultsysexmax = 1 << 20;
  explicit StreamFramer(size_t sysexmax = defaultsysexmax) : sysexmax_(sysexmax) {}

  // Feeds one byte; emit(bytes, count) is called for each message it ends, at most twice.
  template <class Emit>
  void feed(uint8_t b, Emit&& emit) {
    switch (wire_.feed(b)) {
      case Role::realtime:
      case Role::stray:
        emit(&b, size_t(1));
        return;
      case Role::start:
        if (n_) emit(bytes(), n_);  // cut short
        n_ = 0;
        put(b);
        break;
      case Role::running:
        n_ = 0;
        put(wire_.status());
        put(b);
        break;
      case Role::data:
        if (b == eox || n_ < sysexmax_) put(b);
        break;
    }
    if (wire_.complete()) {
      emit(bytes(), n_);
      n_ = 0;
    }
  }
  // Feeds n bytes, as feed does one by one; a whole channel message with its status byte, the
  // usual case in a stream read from a line, is handed on at once.
  template <class Emit>
  void feed(const uint8_t* p, size_t n, Emit&& emit) {
    for (size_t i = 0; i < n;) {
      const uint8_t b = p[i];
      if (n_ == 0 && ischannel(b)) {
        const size_t len = size_t(1 + datalength(b));
        if (i + len <= n && !isstatus(p[i + 1]) && (len == 2 || !isstatus(p[i + 2]))) {
          wire_.channelmessage(b);
          emit(p + i, len);
          i += len;
          continue;
        }
      }
      feed(p[i++], emit);
    }
  }
  // A message begun and not ended yet.
  bool open() const { return n_ > 0; }

 private:
  // A channel message fits the first three bytes; an exclusive moves on to the vector, whose
  // storage is kept from one to the next.
  void put(uint8_t b) {
    if (n_ < sizeof short_) {
      short_[n_++] = b;
      return;
    }
    if (n_ == sizeof short_) long_.assign(short_, short_ + n_);
    long_.push_back(b);
    n_++;
  }
  const uint8_t* bytes() const { return n_ <= sizeof short_ ? short_ : long_.data(); }

  Framer wire_;
  uint8_t short_[3] = {};
  std::vector<uint8_t> long_;
  size_t n_ = 0;
  size_t sysexmax_;
};

}  // namespace midiwire
