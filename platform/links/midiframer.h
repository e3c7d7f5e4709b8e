// Gathers a byte stream into whole MIDI messages, for peers that take messages rather than
// bytes (the sequencer). Pure: no I/O.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Data bytes a status byte takes; -1 for the open-ended system exclusive.
inline int datalength(uint8_t st) {
  switch (st & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 1;
    case 0xF0:
      break;
    default:
      return 2;
  }
  switch (st) {
    case 0xF1:
    case 0xF3:
      return 1;
    case 0xF2:
      return 2;
    case 0xF0:
      return -1;
    default:
      return 0;  // tune request, undefined
  }
}

class MidiFramer {
 public:
  // Feeds one byte; returns true when it completed a message, which is then in message()
  // until the next call. Real-time bytes come out at once as messages of their own, without
  // disturbing the message around them.
  bool feed(uint8_t b) {
    if (b >= 0xF8) {
      rt_[0] = b;
      realtime_ = true;
      return true;
    }
    realtime_ = false;
    if (done_) {
      msg_.clear();
      done_ = false;
    }
    if (b & 0x80) return status(b);
    if (sysex_) {
      if (msg_.size() < kSysexMax) msg_.push_back(b);
      return false;
    }
    if (msg_.empty()) {
      if (!running_) return false;  // a stray data byte
      msg_.push_back(running_);
    }
    msg_.push_back(b);
    return complete();
  }
  const uint8_t* message() const { return realtime_ ? rt_ : msg_.data(); }
  size_t length() const { return realtime_ ? 1 : msg_.size(); }

 private:
  static constexpr size_t kSysexMax = 1 << 20;
  static constexpr uint8_t kSysex = 0xF0, kEox = 0xF7;

  bool status(uint8_t b) {
    // A status byte ends whatever was unfinished; an unfinished message is dropped.
    if (b == kEox) {
      bool was = sysex_;
      sysex_ = false;
      running_ = 0;
      if (!was) {
        msg_.clear();
        return false;
      }
      msg_.push_back(b);
      done_ = true;
      return true;
    }
    msg_.assign(1, b);
    sysex_ = b == kSysex;
    running_ = b < 0xF0 ? b : 0;  // system messages cancel running status
    return complete();
  }

  bool complete() {
    if (sysex_ || int(msg_.size()) - 1 < datalength(msg_[0])) return false;
    done_ = true;
    return true;
  }

  std::vector<uint8_t> msg_;
  uint8_t rt_[1] = {};
  uint8_t running_ = 0;
  bool sysex_ = false, done_ = false, realtime_ = false;
};

}  // namespace platform
