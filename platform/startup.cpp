#include "platform/startup.h"

#include "platform/console.h"
#include "platform/midicards.h"
#include "platform/screenwindow.h"

void machinestart() {
  platform::console::start();
  platform::videostart();
  platform::plugmidicards();
}
