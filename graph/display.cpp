#include "graph/display.h"

// The video modes come with the graphics library.
void screenopen(Surface*) {}
void screenclose(Surface*) {}
