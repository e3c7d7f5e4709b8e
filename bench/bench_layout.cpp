// The screen layout's drawing: a full redraw (a layout switch, 2 x 2048 cells), one note
// event, and the redraw a pitch-bend message causes. Target: a full redraw under 1 ms. The
// baseline beside them: a memset of the 64000-byte frame, the least a full redraw can cost.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/echo.h"
#include "app/draw.h"
#include "app/layout.h"
#include "app/program.h"
#include "graph/display.h"
#include "graph/font.h"
#include "platform/machine/machine.h"

namespace {

void BM_memset64000(benchmark::State& st) {
  std::vector<uint8_t> frame(64000);
  uint8_t c = 0;
  for (auto _ : st) {
    std::memset(frame.data(), c++, frame.size());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_memset64000)->Unit(benchmark::kMicrosecond);

// The echo run's screen on a machine of its own, with some notes sounding.
struct Screen {
  platform::ScopedMachine machine;
  ScopedProgram program;
  Screen() {
    screenopen(&theScreen);
    setpalette();
    theScreen.setfont(&builtinfont);
    for (int c = 0; c < 16; c++)
      for (int n = 36; n < 96; n += 5) {
        kr().notevel[c][n] = uint8_t(20 + n);
        kr().notebend[c][n] = int16_t(c % 3 ? 0 : 2048 * (c % 4) - 4096);
      }
    setlayout(kr().keylayout);
    drawlabels();
  }
  ~Screen() { theScreen = ScreenSurface(); }
};

// A switch from the other layout to range(0) (0 bars, 1 piano), as K does: every cell erased
// in one layout and drawn in the other. Only the switch is timed.
void BM_setlayout(benchmark::State& st) {
  Screen s;
  int16_t to = int16_t(st.range(0));
  for (auto _ : st) {
    st.PauseTiming();
    setlayout(int16_t(1 - to));
    st.ResumeTiming();
    setlayout(to);
    benchmark::ClobberMemory();
  }
  st.SetLabel(to ? "bars to piano" : "piano to bars");
}
BENCHMARK(BM_setlayout)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A note on and its note off in the layout given (0 bars, 1 piano): two events.
void BM_noteevent(benchmark::State& st) {
  Screen s;
  setlayout(int16_t(st.range(0)));
  int16_t n = 0;
  for (auto _ : st) {
    setnote(int16_t(n & 15), int16_t(n & 127), 100, 0);
    setnote(int16_t(n & 15), int16_t(n & 127), 0, 0);
    n++;
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * 2);
  st.SetLabel(st.range(0) ? "piano" : "bars");
}
BENCHMARK(BM_noteevent)->Arg(0)->Arg(1);

// A pitch-bend message on a channel with range(0) notes sounding: each is redrawn.
void BM_bendredraw(benchmark::State& st) {
  Screen s;
  setlayout(0);
  for (int n = 0; n < 128; n++) kr().notevel[2][n] = 0;
  for (int n = 0; n < st.range(0); n++) setnote(2, int16_t(n), 90, 0);
  int16_t bend = 0;
  for (auto _ : st) {
    bend = int16_t(bend == 4096 ? -4096 : 4096);
    for (int16_t n = 0; n < 128; n++)
      if (kr().notevel[2][n]) setnote(2, n, kr().notevel[2][n], bend);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_bendredraw)->Arg(10)->Arg(128);

}  // namespace
