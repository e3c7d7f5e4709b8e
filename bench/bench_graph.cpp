// The graphics library's primitives on a 320 x 200 surface, and the window's cost per
// presented frame. Targets: fillall within 2x of a plain memset of 64000 bytes; a presented
// frame under 2 ms. The frame's baseline is SDL alone presenting a texture that never changes,
// at the window's size and with its renderer: what the window adds is the frame's comparison
// with the last one, and the palette conversion and texture upload of the rows that changed.
//
// The window benchmark uses the display in DISPLAY when there is one (run it under Xvfb:
// xvfb-run -s "-screen 0 1280x1024x24" build/bench/bench_graph), else SDL's offscreen driver;
// its label names the driver.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "graph/font.h"
#include "graph/surface.h"
#include "platform/machine/machine.h"
#include "platform/video/screenwindow.h"
#include "platform/machine/vga.h"

namespace {

struct Screen {
  std::vector<uint8_t> mem = std::vector<uint8_t>(64000);
  Surface s{mem.data(), 320, 200};
};

void BM_memset64000(benchmark::State& st) {
  std::vector<uint8_t> mem(64000);
  uint8_t c = 0;
  for (auto _ : st) {
    std::memset(mem.data(), c++, mem.size());
    benchmark::DoNotOptimize(mem.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * 64000);
}
BENCHMARK(BM_memset64000);

void BM_fillall(benchmark::State& st) {
  Screen sc;
  uint8_t c = 0;
  for (auto _ : st) {
    sc.s.fillall(c++);
    benchmark::DoNotOptimize(sc.mem.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * 64000);
}
BENCHMARK(BM_fillall);

void BM_hline(benchmark::State& st) {
  Screen sc;
  int16_t y = 0;
  for (auto _ : st) {
    sc.s.hline(0, 319, y, 7);
    y = int16_t((y + 1) % 200);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_hline);

void BM_vline(benchmark::State& st) {
  Screen sc;
  int16_t x = 0;
  for (auto _ : st) {
    sc.s.vline(x, 0, 199, 7);
    x = int16_t((x + 1) % 320);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_vline);

void BM_drawstring40(benchmark::State& st) {
  Screen sc;
  sc.s.setfont(&builtinfont);
  const char* text = "Channel 10  Standard Kit  bank 0 prog 0 ";
  for (auto _ : st) {
    sc.s.drawstring(text, 0, 96, 15, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_drawstring40);

void BM_blitfullscreen(benchmark::State& st) {
  Screen from, to;
  for (size_t i = 0; i < from.mem.size(); i++) from.mem[i] = uint8_t(i);
  to.s.g_op = G_COPYINTO;
  for (auto _ : st) {
    to.s.blit(0, 0, &from.s, 0, 0, 320, 200);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * 64000);
}
BENCHMARK(BM_blitfullscreen);

void BM_blitrows(benchmark::State& st) {  // not the full width: row by row
  Screen from, to;
  to.s.g_op = G_COPYINTO;
  for (auto _ : st) {
    to.s.blit(1, 0, &from.s, 0, 0, 319, 200);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_blitrows);

void BM_windowpresent(benchmark::State& st) {
  if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  platform::ScopedMachine m;
  platform::ScreenWindow win(m->video, 3);
  Regs r;
  r.ax = 0x0013;
  int10(r);
  if (!win.open()) {
    st.SkipWithError("no window could be opened");
    return;
  }
  uint8_t* frame = segment(0xA000);
  for (int i = 0; i < 64000; i++) frame[i] = uint8_t(i / 320);
  int n = 0;
  for (auto _ : st) {
    frame[n++ % 64000] ^= 1;  // something changed
    if (!win.present()) st.SkipWithError("nothing presented");
  }
  st.SetLabel(std::string("driver ") + (SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "?") + ", 960x720");
}
BENCHMARK(BM_windowpresent)->Unit(benchmark::kMicrosecond);

void BM_sdlpresent(benchmark::State& st) {
  if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    st.SkipWithError("no SDL video");
    return;
  }
  SDL_Window* w = SDL_CreateWindow("present baseline", SDL_WINDOWPOS_UNDEFINED,
                                   SDL_WINDOWPOS_UNDEFINED, 960, 720, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : nullptr;
  if (w && !r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_Texture* t =
      r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200)
        : nullptr;
  if (t) {
    std::vector<uint32_t> pixels(320 * 200);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = 0xFF000000u | uint32_t(i / 320) << 16;
    SDL_UpdateTexture(t, nullptr, pixels.data(), 320 * 4);
    SDL_Rect dst{0, 0, 960, 720};
    for (auto _ : st) {
      SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
      SDL_RenderClear(r);
      SDL_RenderCopy(r, t, nullptr, &dst);
      SDL_RenderPresent(r);
    }
    st.SetLabel(std::string("driver ") + SDL_GetCurrentVideoDriver() + ", 960x720");
    SDL_DestroyTexture(t);
  } else {
    st.SkipWithError("no window could be opened");
  }
  if (r) SDL_DestroyRenderer(r);
  if (w) SDL_DestroyWindow(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_sdlpresent)->Unit(benchmark::kMicrosecond);

}  // namespace
