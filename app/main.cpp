// Entry point: settings from the command line (or the setup dialog), then
// the show, or a capture of it.
#include <cstdio>
#include <cstdlib>

#include "capture/capture.h"
#include "app/cli.h"
#include "app/demo.h"
#include "show/synclog.h"
#include "setup/setup.h"
#include "show/shell.h"
#include "show/startat.h"
#include "platform/system.h"
#ifdef __EMSCRIPTEN__
#include "platform/web.h"
#endif

namespace {

int runProgram(int argc, char** argv) {
  setDefaultSettings();
  CommandLine line;
  std::string error;
  if (!parseCommandLine(argc, argv, &line, &error)) {
    fprintf(stderr, "kalvane: %s\n%s", error.c_str(), line.usageAfterError ? usageText() : "");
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
  if (line.gles && !platformUseGles(true)) {
    fprintf(stderr, "kalvane: --gles is not available in this build (it has no OpenGL ES layer)\n");
    return 1;
  }
  applyCommandLine(line);
  if (!line.syncLogPath.empty()) {
    if (!openSyncLog(line.syncLogPath.c_str(), &error)) {
      fprintf(stderr, "kalvane: %s\n", error.c_str());
      return 2;
    }
    atexit(closeSyncLog);  // whichever way the run ends
  }
  if (!line.capturePath.empty() || !line.framesDir.empty()) return runCapture(line, runShow);
  if (!platformHasDisplay()) {
    fprintf(stderr, "kalvane: no display to show the demo on (DISPLAY is not set); --capture FILE.mp4 records it instead\n");
    return 1;
  }
  // (A video system that cannot start is reported by the show itself.)
  if (line.display >= 0 && platformInit(platformLive) && line.display >= platformDisplayCount()) {
    fprintf(stderr, "kalvane: there is no display %d (displays here: %d, numbered from 0)\n", line.display,
            platformDisplayCount());
    platformShutdown();
    return 2;
  }
  if (!line.skipSetup) setupDialog = runSetupDialog;
  platformSetVsync(line.vsync);
  setStartAt(line.startAt, 60, 1);
  systemLeaveOwnConsole();
  return runShow(platformLive);
}

}  // namespace

int main(int argc, char** argv) {
  int status = runProgram(argc, argv);
#ifdef __EMSCRIPTEN__
  // The page learns the end (and says so) without the runtime shutting down.
  fflush(stdout);
  fflush(stderr);
  platformPageEnd(status);
#endif
  return status;
}
