#include "platform/startup.h"

#include "platform/console.h"
#include "platform/midicards.h"

void machinestart() {
  platform::console::start();
  platform::plugmidicards();
}
