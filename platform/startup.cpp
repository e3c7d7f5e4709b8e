#include "platform/startup.h"

#include "platform/console.h"

void machinestart() { platform::console::start(); }
