// The pointer sprite of the display.
#include <algorithm>
#include <cstring>

#include "graph/display.h"

const uint8_t defaultpointer[258] = {
    8, 8,  // an arrow pointing to the top-left corner
    255, 255, 0,   0,   0,   0,   0,   0,    //
    255, 255, 255, 255, 255, 0,   0,   0,    //
    0,   255, 255, 255, 0,   0,   0,   0,    //
    0,   255, 255, 255, 0,   0,   0,   0,    //
    0,   255, 0,   0,   255, 0,   0,   0,    //
    0,   0,   0,   0,   0,   255, 0,   0,    //
    0,   0,   0,   0,   0,   0,   255, 0,    //
    0,   0,   0,   0,   0,   0,   0,   255,  //
};

namespace {
// The save-under holds 256 pixels; an image that claims more rows than fit is cut.
int16_t rowsthatfit(const uint8_t* image) {
  // A width of 0 gives no rows and avoids the division; an image 20 wide keeps at most 12 rows.
  return image[0] ? int16_t(std::min<int>(image[1], 256 / image[0])) : 0;
}
}  // namespace

// Saves the pixels first and draws second, with the clip rectangle lifted meanwhile so that it
// cannot cut the pointer.
void ScreenSurface::drawpointer(int16_t key) {
  Rect* clip = g_clip;
  g_clip = nullptr;
  int16_t w = pointerimage[0], h = rowsthatfit(pointerimage);
  if (pointerx < g_w && pointery < g_h) {
    // The key must be off while saving, or old saveunder bytes equal to it would not be
    // overwritten.
    g_transparent = -1;
    g_op = G_COPYFROM;
    putblock(pointerx, pointery, saveunder, w, h);
    g_transparent = key;
    g_op = G_COPYINTO;
    putblock(pointerx, pointery, pointerimage + 2, w, h);
  }
  g_transparent = -1;
  g_clip = clip;
}

// Relies on pointerx, pointery and pointerimage being unchanged since the drawing, as they give
// the place and size to restore.
void ScreenSurface::removepointer() {
  Rect* clip = g_clip;
  g_clip = nullptr;
  g_transparent = -1;
  g_op = G_COPYINTO;
  if (pointerx < g_w && pointery < g_h)
    putblock(pointerx, pointery, saveunder, pointerimage[0], rowsthatfit(pointerimage));
  g_clip = clip;
}

void ScreenSurface::showpointer() {
  // Drawing twice would save the pointer's own pixels as background.
  if (pointershown) return;
  drawpointer(0);
  pointershown = 1;
}

void ScreenSurface::hidepointer() {
  if (!pointershown) return;
  removepointer();
  pointershown = 0;
}

void ScreenSurface::movepointer(int16_t x, int16_t y) {
  if (x == pointerx && y == pointery) return;
  bool shown = pointershown;
  // Must come before the new position is stored, or the background would go back in the wrong
  // place.
  hidepointer();
  pointerx = x;
  pointery = y;
  if (shown) showpointer();
}

void ScreenSurface::setpointer(const uint8_t* block) {
  if (!block) return;
  bool shown = pointershown;
  hidepointer();
  // Copies all 258 bytes whatever the image's size, so a smaller block must still be that long.
  std::memcpy(pointerimage, block, sizeof pointerimage);
  if (shown) showpointer();
}
