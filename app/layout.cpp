#include "app/layout.h"

#include "app/program.h"

// The drawing itself comes with the graphics library; until then the layout only keeps its
// state.
void setpalette() {}
void drawnote(int16_t, int16_t, int16_t, int16_t) {}
void setlayout(int16_t layout) { kr().keylayout = layout; }
void drawlabel(int16_t) {}
void drawlabels() {}
void heartbeat() {}
