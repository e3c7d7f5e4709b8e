#include "app/recording.h"

#include "midi/midiwriter.h"
#include "platform/machine/pacer.h"

namespace {

// The longest delta written: half an hour. A longer silence gets an empty text event every half
// hour, since readers take a delta of an hour or 2^24 ticks for a mistake in the file.
constexpr int64_t kMaxGap = 1800LL * 1000000 * Recording::division / Recording::tempo;
constexpr uint16_t kMaxSysex = 0xFFFF;

}  // namespace

// The file's writer; its first complaint is kept for the one line that finish writes.
class RecordWriter : public MidiWriter {
 public:
  using MidiWriter::MidiWriter;
  void error(const char* text) override {
    if (problem.empty()) problem = text;
  }
  void warning(const char*) override {}
  std::string problem;
};

std::unique_ptr<Recording> Recording::begin(const char* path) {
  if (!path || !*path) return nullptr;
  std::unique_ptr<Recording> r(new Recording(path));
  std::string why;
  if (!r->out_.begin(path, why)) {
    r->report(why.c_str());
    return nullptr;
  }
  r->writer_ = std::make_unique<RecordWriter>(path, r->out_.file());
  r->writer_->writeheader(0, 1, division);
  r->writer_->begintrack();
  r->writer_->metatempo(tempo);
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
  if (!writer_) return;
  for (uint16_t i = 0; i < count; i++) {
    uint8_t b = bytes[i];
    if (b >= 0xF8) continue;  // real time: the program sends none, and FF is a meta event in a file
    if (b < 0x80) {
      databyte(b);
      continue;
    }
    if (status_ == 0xF0) {
      if (b == 0xF7) {
        databyte(b);
        endsysex();
        continue;
      }
      endsysex();  // another status byte ends it, as on the wire; the writer adds the F7
    }
    // A channel message cut short by this status byte is left out: its bytes alone would not
    // read back as a message. System common messages (and a stray F7) the program never sends.
    status_ = b < 0xF0 || b == 0xF0 ? b : 0;
    need_ = (b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 1 : 2;
    have_ = 0;
    stamp_ = now();
  }
}

void Recording::databyte(uint8_t b) {
  if (status_ == 0xF0) {
    if (sysex_.size() < kMaxSysex)
      sysex_.push_back(b);
    else
      toolong_ = true;
    return;
  }
  if (status_ == 0) return;  // data without a status
  data_[have_++] = b;
  if (have_ == need_) {
    emit(status_, need_, data_);
    have_ = 0;  // more data bytes are a further message under running status
  }
}

void Recording::endsysex() {
  // One too long to keep is not whole, and an F0 that the next status byte followed at once
  // holds nothing: neither is written.
  if (!toolong_ && !sysex_.empty()) emit(0xF0, uint16_t(sysex_.size()), sysex_.data());
  sysex_.clear();
  toolong_ = false;
  status_ = 0;
}

void Recording::emit(uint8_t status, uint16_t length, const uint8_t* data) {
  int64_t at = stamp_ > written_ ? stamp_ : written_;
  for (; at - written_ > kMaxGap; written_ += kMaxGap) {
    writer_->deltatime(uint32_t(kMaxGap));
    writer_->meta(0x01, 0, nullptr);
  }
  writer_->deltatime(uint32_t(at - written_));
  written_ = at;
  if (status == 0xF0)
    writer_->sysex(length, data);
  else
    writer_->rawmessage(status, length, data);
}

int16_t Recording::finish() {
  if (result_ >= 0) return result_;
  result_ = 0;
  if (!writer_) return result_;
  writer_->endtrack();
  bool ok = writer_->close() == 1;
  std::string why = writer_->problem;
  writer_.reset();
  if (ok && !out_.commit(why)) ok = false;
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
