// The terminal view while a dense piece plays: bytes sent to the terminal per second of music
// and CPU time per refresh, in symbol mode on a terminal of 160 x 50 cells (a pty, TERM
// xterm-256color: chafa gives direct colour). Targets: under 200 KB/s, under 2 ms per refresh.
//
// The notes are drawn into the video card as the bar layout draws them (a 9-pixel bar per
// note in the shade of red of its velocity, one row per channel), and the view refreshes once
// per 1/30 s of the piece's own time, as often as it may. The pieces: a real file
// (KEYRELAY_BENCH_MID, else tttheme2.mid of Debian's openttd-openmsx, about 50 notes a second)
// and a synthetic one, every channel busy, 400 notes a second. The "full" case draws the whole
// picture, as after a resize. The "text" case is the program's own text screen on a terminal
// of 80 x 24, the file's notes given to the echo as messages (each also a line of its log):
// targets under 20 KB/s and 0.5 ms per refresh.
//
// run: build/bench/bench_termview
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/draw.h"
#include "app/echo.h"
#include "app/program.h"
#include "app/textscreen.h"
#include "midi/trackplayer.h"
#include "platform/machine/machine.h"
#include "platform/machine/vga.h"
#include "platform/video/termview.h"

namespace {

double cpums() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Note {
  int32_t ms;
  int16_t channel, note, velocity;  // velocity 0: off
};

class Collect : public TrackPlayer {
 public:
  using TrackPlayer::TrackPlayer;
  void noteon(int16_t c, int16_t n, int16_t v) override { notes.push_back({curms, c, n, v}); }
  void noteoff(int16_t c, int16_t n, int16_t) override { notes.push_back({curms, c, n, 0}); }
  std::vector<Note> notes;
};

std::vector<Note> filepiece() {
  const char* path = std::getenv("KEYRELAY_BENCH_MID");
  if (!path) path = "/usr/share/games/openttd/baseset/openmsx/tttheme2.mid";
  FILE* f = std::fopen(path, "rb");
  if (!f) return {};
  Collect c(path, f);
  c.readfile();
  std::fclose(f);
  return c.notes;
}

// Every channel playing: notes of 100 to 400 ms, 400 a second in all.
std::vector<Note> busypiece() {
  std::vector<Note> notes;
  uint32_t seed = 1;
  auto rnd = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % uint32_t(n));
  };
  for (int32_t ms = 0; ms < 60000; ms += 40) {
    for (int k = 0; k < 16; k++) {
      int16_t ch = int16_t(rnd(16)), note = int16_t(24 + rnd(80)), v = int16_t(1 + rnd(127));
      int32_t at = ms + rnd(40);
      notes.push_back({at, ch, note, v});
      notes.push_back({at + 100 + rnd(300), ch, note, 0});
    }
  }
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.ms < b.ms; });
  return notes;
}

void setmode13() {
  Regs r;
  r.ax = 0x0013;
  int10(r);
  // The note colours: 128 + i is (4i, 0, 0), in 6-bit DAC terms (i, 0, 0).
  uint8_t reds[64 * 3] = {};
  for (int i = 0; i < 64; i++) reds[3 * i] = uint8_t(i);
  r = {};
  r.ax = 0x1012, r.bx = 128, r.cx = 64, r.es = reds;
  int10(r);
  // Channel labels: eight characters' worth of white strokes at the left of each row.
  uint8_t* vga = segment(0xA000);
  for (int c = 0; c < 16; c++)
    for (int y = 9 + 9 * c; y < 9 + 9 * c + 7; y++)
      for (int x = 2; x < 66; x++)
        if ((x * 7 + y * 3) % 5 < 2) vga[y * 320 + x] = 15;
}

void drawnote(const Note& n) {
  int x = 67 + 2 * n.note;
  if (x >= 320) return;
  uint8_t colour = uint8_t(128 + n.velocity / 2);
  uint8_t* vga = segment(0xA000);
  for (int y = 9 + 9 * n.channel; y <= 9 + 9 * n.channel + 8; y++) vga[y * 320 + x] = colour;
}

// The view on a pty of 160 x 50 cells, the terminal side drained after every refresh.
struct Rig {
  platform::ScopedMachine m;
  int master = -1, slave = -1;
  std::unique_ptr<platform::TermView> view;
  // Cells of 8 x 16 pixels where the terminal shows pixels.
  explicit Rig(const char* term = "xterm-256color", bool pixels = false, uint16_t cols = 160,
               uint16_t rows = 50) {
    setenv("TERM", term, 1);
    unsetenv("TMUX");
    unsetenv("COLORTERM");
    unsetenv("TERM_PROGRAM");
    winsize ws{rows, cols, pixels ? uint16_t(cols * 8) : uint16_t(0), pixels ? uint16_t(rows * 16) : uint16_t(0)};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return;
    fcntl(master, F_SETFL, O_NONBLOCK);
    setmode13();
    view = std::make_unique<platform::TermView>(m->video, slave);
    if (!view->open()) view.reset();
  }
  ~Rig() {
    view.reset();
    close(master);
    close(slave);
  }
  void drain() {
    char buf[65536];
    for (;;) {
      while (read(master, buf, sizeof buf) > 0) {
      }
      if (view->drained()) return;
      view->onwake(POLLOUT);
    }
  }
};

void playpiece(benchmark::State& st, const std::vector<Note>& notes, Rig& rig,
               void (*draw)(const Note&) = drawnote) {
  if (!rig.view || notes.empty()) {
    st.SkipWithError(!rig.view ? "no terminal view" : "no piece (set KEYRELAY_BENCH_MID)");
    return;
  }
  rig.view->present();
  rig.drain();
  uint64_t bytes0 = rig.view->bytessent();
  size_t next = 0;
  int32_t ms = 0;
  int64_t refreshes = 0, cells = 0;
  double worst = 0;
  for (auto _ : st) {
    st.PauseTiming();
    ms += 1000 / 30;
    if (next == notes.size()) {
      next = 0;
      ms = 0;
    }
    for (; next < notes.size() && notes[next].ms <= ms; next++) draw(notes[next]);
    st.ResumeTiming();
    double t0 = cpums();
    rig.view->present();
    double spent = cpums() - t0;
    st.PauseTiming();
    worst = std::max(worst, spent);
    cells += int64_t(rig.view->cellsdrawn());
    rig.drain();
    refreshes++;
    st.ResumeTiming();
  }
  double seconds = double(refreshes) / 30;
  st.counters["KB/s"] = double(rig.view->bytessent() - bytes0) / 1024 / seconds;
  st.counters["cells/refresh"] = double(cells) / double(refreshes);
  st.counters["worst_ms"] = worst;
  platform::TermFit f = rig.view->fit();
  st.SetLabel(std::string(rig.view->modename()) + ", picture " + std::to_string(f.cols) + " x " +
              std::to_string(f.rows) + " cells, " + std::to_string(notes.size()) + " note events");
}

void BM_termview_file(benchmark::State& st) {
  Rig rig;
  playpiece(st, filepiece(), rig);
}
BENCHMARK(BM_termview_file)->Unit(benchmark::kMillisecond)->Iterations(1800);

void BM_termview_busy(benchmark::State& st) {
  Rig rig;
  playpiece(st, busypiece(), rig);
}
BENCHMARK(BM_termview_busy)->Unit(benchmark::kMillisecond)->Iterations(1800);

// For comparison: the same file as sixel pictures (TERM mlterm), each a whole frame, sent at
// every refresh that has a change; the view itself sends them less often (see termview.cpp).
void BM_termview_sixel(benchmark::State& st) {
  Rig rig("mlterm", true);
  playpiece(st, filepiece(), rig);
}
BENCHMARK(BM_termview_sixel)->Unit(benchmark::kMillisecond)->Iterations(300);

// The note as the echo gets it from the wire: it draws the note's cell and logs the message.
void echonote(const Note& n) {
  uint8_t data[2] = {uint8_t(n.note), uint8_t(n.velocity)};
  EchoMonitor m;
  m.onmessage(int16_t((n.velocity ? 0x90 : 0x80) | n.channel), data, 2);
}

void BM_termview_text(benchmark::State& st) {
  Rig rig("xterm-256color", false, 80, 24);
  ScopedProgram p;
  for (bool& e : p->chanenable) e = true;
  showscreen(true);
  playpiece(st, filepiece(), rig, echonote);
}
BENCHMARK(BM_termview_text)->Unit(benchmark::kMillisecond)->Iterations(1800);

void BM_termview_full(benchmark::State& st) {
  Rig rig;
  if (!rig.view) {
    st.SkipWithError("no terminal view");
    return;
  }
  uint64_t bytes0 = rig.view->bytessent();
  int64_t n = 0;
  for (auto _ : st) {
    rig.view->resized();  // fitted again: every cell drawn and sent
    rig.view->present();
    st.PauseTiming();
    rig.drain();
    n++;
    st.ResumeTiming();
  }
  st.counters["KB/picture"] = double(rig.view->bytessent() - bytes0) / 1024 / double(n);
  st.SetLabel(std::to_string(rig.view->cellsdrawn()) + " cells drawn and sent");
}
BENCHMARK(BM_termview_full)->Unit(benchmark::kMillisecond);

}  // namespace
