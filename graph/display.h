// Display modes: the switch into the 320 x 200 256-colour graphics mode and back to text.
#pragma once

class Surface;

void screenopen(Surface* s);
void screenclose(Surface* s);
