#include "app/recording.h"

#include "midi/midiwire.h"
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
  int64_t at = stamp_ > written_ ? stamp_ : written_;
  for (; at - written_ > kMaxGap; written_ += kMaxGap) {
    writer_->deltatime(uint32_t(kMaxGap));
    writer_->meta(0x01, 0, nullptr);
  }
  writer_->deltatime(uint32_t(at - written_));
  written_ = at;
  if (status == midiwire::sysex)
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
