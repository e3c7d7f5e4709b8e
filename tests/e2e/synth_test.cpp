// The synthesiser in the process (out=synth), heard as a user hears it: keyrelay run with its
// output on the synthesiser and the synthesiser writing a WAV file in real time
// (KEYRELAY_AUDIO=file:), MIDI played into a FIFO, the file listened to after the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/liverun.h"
#include "tests/support/runprog.h"
#include "tests/support/waituntil.h"
#include "tests/support/wavfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kSmallFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char* kGsFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";  // GS variation banks
constexpr double kBytesPerSecond = 48000 * 4;  // 16-bit stereo at 48 kHz
constexpr size_t kHeader = 44;

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}


// keyrelay with a FIFO as its keyboard and the synthesiser writing out.wav.
class SynthRun {
 public:
  explicit SynthRun(const std::string& font, const std::vector<std::string>& args = {},
                    const std::string& link = "fifo:in=in,out=synth") {
    mkfifo((d / "in").c_str(), 0600);
    run = std::make_unique<LiveRun>(args,
                                    Env{{"KEYRELAY_MPU", link},
                                        {"KEYRELAY_AUDIO", "file:" + (d / "out.wav")},
                                        {"KEYRELAY_SOUNDFONT", font}},
                                    d.path());
    keys = open((d / "in").c_str(), O_RDWR | O_CLOEXEC);  // no reader needed when unused
  }
  ~SynthRun() {
    if (keys >= 0) close(keys);
  }
  // Seconds of sound in the file so far: it grows in real time once the soundfont is loaded.
  double heard() const {
    struct stat st;
    if (stat((d / "out.wav").c_str(), &st) != 0 || size_t(st.st_size) < kHeader) return -1;
    return double(size_t(st.st_size) - kHeader) / kBytesPerSecond;
  }
  bool until(double seconds) const {
    return waituntil([&] { return heard() >= seconds; }, 20000);
  }
  // The synthesiser is up and writing.
  bool ready() { return run->waitready() && until(0.2); }
  // Plays bytes and gives the time in the file at which they went in.
  double play(const Bytes& b) {
    double t = heard();
    [[maybe_unused]] ssize_t n = write(keys, b.data(), b.size());
    return t;
  }
  // Ends the run after a further `rest` seconds of sound, and reads what it wrote.
  Wav end(double rest) {
    EXPECT_TRUE(until(heard() + rest));
    run->type("\x1b");
    EXPECT_EQ(run->wait(10000), 0);
    Wav w;
    EXPECT_TRUE(readwav(d / "out.wav", w)) << readfile(d / "stderr");
    return w;
  }
  std::string err() const { return readfile(d / "stderr"); }

  TempDir d;
  std::unique_ptr<LiveRun> run;
  int keys = -1;
};

// A format 0 file of one track: the set-up of an init file, its events all at tick 0.
std::string initfile(const TempDir& d, const Bytes& events) {
  Bytes track;
  for (size_t i = 0; i < events.size();) {
    const size_t n = (events[i] & 0xE0) == 0xC0 ? 2 : 3;
    track.push_back(0x00);
    track.insert(track.end(), events.begin() + long(i), events.begin() + long(i + n));
    i += n;
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0,
             uint8_t(track.size() >> 8), uint8_t(track.size())};
  f = cat(f, track);
  std::string path = d / "init.mid";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                              std::streamsize(f.size()));
  return path;
}

// One note of a voice, held for 0.7 s, in a run started with args and an init file of the
// set-up events given (channel messages), as a musician puts a synthesiser into a state: the
// file, and when the note was struck in it.
struct Note {
  Wav wav;
  double at = 0;
};
Note playnote(const std::string& font, std::vector<std::string> args, const Bytes& setup,
              uint8_t status, uint8_t key) {
  TempDir init;
  if (!setup.empty()) args.push_back(initfile(init, setup));
  SynthRun r(font, args);
  Note n;
  if (!r.ready()) {
    ADD_FAILURE() << "the synthesiser never wrote: " << r.err();
    return n;
  }
  n.at = r.play({status, key, 0x64});
  r.until(n.at + 0.7);
  r.play({uint8_t(0x80 | (status & 0x0F)), key, 0x00});
  n.wav = r.end(1.0);
  EXPECT_EQ(r.err(), "");
  return n;
}

TEST(Synth, AFluteA4SoundsAt440Hz) {
  Note n = playnote(kSmallFont, {}, {0xC0, 73}, 0x90, 69);  // program 74, flute
  ASSERT_GT(n.wav.seconds(), n.at + 1.0);
  EXPECT_EQ(n.wav.rate, 48000);
  EXPECT_EQ(n.wav.channels, 2);
  EXPECT_GT(n.wav.rms(n.at + 0.1, n.at + 0.5), 0.01) << "nothing was heard";
  Wav::Period p = n.wav.period(n.at + 0.15, n.at + 0.55);
  EXPECT_NEAR(p.hz, 440, 4);
  EXPECT_GT(p.likeness, 0.8);
  // After its note off and the run's end, the file ends in silence.
  EXPECT_LT(n.wav.rms(n.wav.seconds() - 0.3, n.wav.seconds()), 0.001);
}

// Note 38 is a snare on channel 10 and a low D on channel 3, under every standard; under XG a
// bank MSB of 127 makes any channel play drums.
TEST(Synth, DrumsWhereTheStandardHasThemAndTonesElsewhere) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Bytes setup;
    uint8_t status;
    bool drum;
  } cases[] = {
      {"GM, channel 10", {"-gm"}, {}, 0x99, true},
      {"GM, channel 3", {"-gm"}, {}, 0x92, false},
      {"GS, channel 10", {"-gs"}, {}, 0x99, true},
      {"XG, channel 10", {"-xg"}, {}, 0x99, true},
      {"XG, channel 2 with bank MSB 127", {"-xg"}, {0xB1, 0x00, 0x7F, 0xC1, 0x00}, 0x91, true},
      {"GM, channel 2 with bank MSB 127: GM has no banks", {"-gm"}, {0xB1, 0x00, 0x7F, 0xC1, 0x00},
       0x91, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Note n = playnote(kSmallFont, c.args, c.setup, c.status, 38);
    ASSERT_GT(n.wav.rms(n.at + 0.02, n.at + 0.3), 0.005) << "nothing was heard";
    Wav::Period p = n.wav.period(n.at + 0.05, n.at + 0.35);
    if (c.drum)
      EXPECT_LT(p.likeness, 0.8) << "a tone of " << p.hz << " Hz";
    else
      EXPECT_GT(p.likeness, 0.9) << p.hz << " Hz";
  }
}

TEST(Synth, UnderGsAVariationBankSoundsOtherThanItsCapitalTone) {
  if (access(kGsFont, R_OK) != 0) GTEST_SKIP() << kGsFont << " is not installed";
  // Program 25 (nylon guitar) and its variation in bank 8 (ukulele), set up by an init file.
  auto play = [](uint8_t bank) {
    Note n = playnote(kGsFont, {"-gs"}, {0xB0, 0x00, bank, 0xC0, 24}, 0x90, 60);
    n.at = n.wav.onset(n.at);
    return n;
  };
  const Note capital = play(0), again = play(0), variation = play(8);
  ASSERT_GE(capital.at, 0);
  ASSERT_GE(again.at, 0);
  ASSERT_GE(variation.at, 0);
  EXPECT_GT(alike(capital.wav, capital.at, again.wav, again.at, 0.2), 0.99) << "one voice twice";
  EXPECT_LT(alike(capital.wav, capital.at, variation.wav, variation.at, 0.2), 0.95);
}

// The demo song, as scripts/demo plays it: a song link plays into the synthesiser.
TEST(Synth, TheDemoSongIsHeard) {
  SynthRun r(kSmallFont, {"-gs"}, std::string("song:") + DEMOSONG);
  ASSERT_TRUE(r.ready()) << r.err();
  Wav w = r.end(3.0);
  EXPECT_EQ(r.err(), "");
  EXPECT_GT(w.rms(0.5, w.seconds()), 0.01) << "the demo was not heard";
}

// What cannot sound says so in one line, and the run goes on without it.
TEST(Synth, NoSoundfontIsOneLineAndTheRunGoesOn) {
  TempDir d;
  LiveRun run({}, {{"KEYRELAY_MPU", "fifo:out=out.raw,out=synth"}, {"KEYRELAY_AUDIO", "auto"},
                   {"KEYRELAY_SOUNDFONT", d / "missing.sf2"}},
              d.path());
  ASSERT_TRUE(run.waitready()) << readfile(d / "stderr");
  run.type("\x1b");
  EXPECT_EQ(run.wait(), 0);
  EXPECT_EQ(readfile(d / "stderr"), "keyrelay: fifo:out=out.raw,out=synth: synth: " + (d / "missing.sf2") +
                                        ": No such file or directory; the output goes nowhere\n");
}

}  // namespace
