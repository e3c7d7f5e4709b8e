#include "app/layout.h"

int16_t keylayout = 0;

// The drawing itself comes with the graphics library; until then the layout only keeps its
// state.
void setpalette() {}
void drawnote(int16_t, int16_t, int16_t, int16_t) {}
void setlayout(int16_t layout) { keylayout = layout; }
void drawlabel(int16_t) {}
void drawlabels() {}
void heartbeat() {}
