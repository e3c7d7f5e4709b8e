// A program of a library user's own, built against an installed smfkit alone: writes a small
// Standard MIDI File with the writer and reads it back with a reader of its own.
#include <smfkit/smfkit.h>

#include <cstdio>
#include <string>

namespace {

class Reader : public MidiFile {
 public:
  explicit Reader(const char* name) : MidiFile(name, nullptr) {}
  void noteon(int16_t channel, int16_t note, int16_t velocity) override {
    if (velocity == 0) return;
    ch = channel;
    if (!notes.empty()) notes += ", ";
    notes += notename(static_cast<uint8_t>(note));
    count++;
  }
  void programchange(int16_t channel, int16_t program) override {
    prog = programname(program, channel);
  }
  void metatempo(int32_t usperquarter) override { tempo = usperquarter; }

  int count = 0, ch = -1;
  int32_t tempo = 0;
  std::string notes, prog;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  {
    MidiWriter w(argv[1]);
    w.writeheader(0, 1, 96);
    w.begintrack();
    w.metatempo(600000);
    w.programchange(9, 0);
    w.noteon(9, 60, 100);
    w.deltatime(96);
    w.noteoff(9, 60, 0);
    w.noteon(9, 62, 90);
    w.deltatime(96);
    w.noteoff(9, 62, 0);
    if (!w.close()) return 1;
  }
  Reader r(argv[1]);
  if (!r.readfile()) return 1;
  std::printf("read %d notes on channel %d (%s), program %s, tempo %d\n", r.count, r.ch + 1,
              r.notes.c_str(), r.prog.c_str(), static_cast<int>(r.tempo));
  return 0;
}
