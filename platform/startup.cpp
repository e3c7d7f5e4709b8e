#include "platform/startup.h"

#include "platform/console/console.h"
#include "platform/plugcards.h"
#include "platform/video/screenwindow.h"

void machinestart() {
  platform::console::start();
  platform::videostart();
  platform::plugmidicards();
}
