// countnotes FILE.mid: how many notes each channel of a Standard MIDI File plays, and the
// program it was last set to. Built against an installed smfkit with
//   c++ -std=c++20 countnotes.cpp -o countnotes $(pkg-config --cflags --libs smfkit)
#include <smfkit/smfkit.h>

#include <cstdio>

// The reader calls one operation per event; this one overrides the two it counts. A note on
// with velocity 0 arrives as a note off, so every note on starts a note.
class NoteCounter : public MidiFile {
 public:
  explicit NoteCounter(const char* name) : MidiFile(name, nullptr) {}

  void noteon(int16_t channel, int16_t, int16_t) override { notes[channel]++; }
  void programchange(int16_t channel, int16_t number) override { program[channel] = number; }

  long notes[16] = {};
  int16_t program[16] = {};
};

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: countnotes FILE.mid\n");
    return 2;
  }
  NoteCounter song(argv[1]);
  // False for a file that cannot be opened, or one the reader reported an error in.
  if (!song.readfile()) {
    std::fprintf(stderr, "countnotes: cannot read %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: format %d, %d tracks\n", argv[1], song.format, int(song.ntracks));
  for (int ch = 0; ch < 16; ch++)
    if (song.notes[ch] > 0)
      std::printf("channel %2d: %4ld notes, %s\n", ch + 1, song.notes[ch],
                  programname(song.program[ch], int16_t(ch)));
  return 0;
}
