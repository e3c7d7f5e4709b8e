/* The least an SDL program with a window shown can do while nothing happens: the window of
   keyrelay's size (960 x 720) with the same renderer settings, one static 320 x 200 picture
   presented, then a sleep in SDL_WaitEvent that only the window's own events end. Idle CPU of
   keyrelay's window is measured against this. It prints "ready" once the picture is up and
   ends on SIGTERM or when the window is closed. Usage: window_baseline */
#include <SDL2/SDL.h>
#include <stdint.h>
#include <stdio.h>

static void show(SDL_Renderer* r, SDL_Texture* t) {
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  SDL_RenderCopy(r, t, NULL, NULL);
  SDL_RenderPresent(r);
}

int main(void) {
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "window_baseline: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* w = SDL_CreateWindow("window baseline", SDL_WINDOWPOS_UNDEFINED,
                                   SDL_WINDOWPOS_UNDEFINED, 960, 720, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, 0) : NULL;
  if (w && !r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_Texture* t =
      r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200)
        : NULL;
  if (!t) {
    fprintf(stderr, "window_baseline: %s\n", SDL_GetError());
    return 1;
  }
  static uint32_t pixels[320 * 200];
  for (int i = 0; i < 320 * 200; i++) pixels[i] = 0xFF000000u | (uint32_t)(i / 320) << 16;
  SDL_UpdateTexture(t, NULL, pixels, 320 * 4);
  show(r, t);
  printf("ready\n");
  fflush(stdout);
  SDL_Event e;
  while (SDL_WaitEvent(&e)) {
    if (e.type == SDL_QUIT) break;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) show(r, t);
  }
  SDL_DestroyTexture(t);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
