#include "app/entry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "app/echo.h"
#include "app/layout.h"
#include "app/textscreen.h"
#include "app/program.h"
#include "app/settings.h"
#include "base/environment.h"
#include "graph/display.h"
#include "graph/font.h"
#include "platform/startup.h"
#include "ports/detectport.h"
#include "ports/portname.h"

int keyrelaymain(int argc, char** argv) {
  // A message to a stderr or stdout that nobody reads any more must not end the run before
  // the settings are written; the write just fails.
  std::signal(SIGPIPE, SIG_IGN);
  Config config;
  if (int code = configure(argc, argv, config); code >= 0) return code;
  Program& p = kr();

  // The ports chosen on the ports page are kept beside the settings file.
  portsbeside(p.cfgname ? p.cfgname : "keyrelay.cfg");
  machinestart(config.environment);
  p.thePort = detectport();
  if (!p.thePort) {
    std::fputs("Could not detect soundcard\n", stderr);
    return 1;
  }
  PortName found = portname(*p.thePort);
  portfound(found.text, found.base);
  p.recording = Recording::begin(config.environment.value(env::Record));

  screenopen(&theScreen);
  setpalette();
  theScreen.setfont(&builtinfont);
  if (textscreenfirst()) p.screen = &textmodescreen();
  echorun();
  screenclose(&theScreen);
  displayend();
  if (p.recording) p.recording->finish();
  p.recording.reset();

  writecfg(p.cfgname ? p.cfgname : "keyrelay.cfg");
  p.thePort.reset();
  return 0;
}
