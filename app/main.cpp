// Entry point: settings from the command line (or the setup dialog), then
// the show, or a capture of it.
#include <cstdio>

#include "capture/capture.h"
#include "app/cli.h"
#include "app/demo.h"
#include "setup/setup.h"
#include "app/shell.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  setDefaultSettings();
  CommandLine line;
  std::string error;
  if (!parseCommandLine(argc, argv, &line, &error)) {
    fprintf(stderr, "kalvane: %s\n%s", error.c_str(), usageText());
    return 2;
  }
  if (line.help) {
    fputs(usageText(), stdout);
    return 0;
  }
  if (line.version) {
    printf("kalvane %s\n", KALVANE_VERSION);
    return 0;
  }
  applyCommandLine(line);
  if (!line.capturePath.empty() || !line.framesDir.empty()) return runCapture(line);
  if (!platformHasDisplay()) {
    fprintf(stderr, "kalvane: no display to show the demo on (DISPLAY is not set); --capture FILE.mp4 records it instead\n");
    return 1;
  }
  if (!line.skipSetup) setupDialog = runSetupDialog;
  platformSetVsync(line.vsync);
  systemLeaveOwnConsole();
  return runShow(platformLive);
}
