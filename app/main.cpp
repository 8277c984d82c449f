// Entry point: settings from the command line (or the setup dialog), then
// the show, or a capture of it.
#include <cstdio>
#include <cstdlib>

#include "capture/capture.h"
#include "app/cli.h"
#include "app/demo.h"
#include "show/frameloop.h"
#include "show/synclog.h"
#include "setup/setup.h"
#include "show/shell.h"
#include "show/startat.h"
#include "scenes/scenes.h"
#include "study/study.h"
#include "platform/system.h"
#ifdef __EMSCRIPTEN__
#include "platform/web.h"
#endif

namespace {

// Live play with --duration: the show ends when its clock has run that long
// from its start (the start-at point when given), as a capture of it would.
uint32_t liveDurationMs = 0;
bool liveTimingStarted = false;
uint32_t liveFirstMs = 0;
bool liveEndPosted = false;
bool liveFromTheTop = true;

void endLivePlayInTime(const SceneLoop&) {
  // (Frames run unseen by a study seek, or while study mode makes its
  // checkpoints, are not play.)
  if (catchingUp() || liveEndPosted || studySeeking()) return;
  uint32_t now = demoMs();
  if (!liveTimingStarted) {
    liveTimingStarted = true;
    liveFirstMs = liveFromTheTop ? 0 : now;
  }
  if (now - liveFirstMs >= liveDurationMs) {
    liveEndPosted = true;
    platformPostMessage(msgClose);
  }
}

// Memory a run takes per pixel of its render size, as measured with the
// software GL: live play (the window's buffers and the scaled fullscreen
// copy), a capture's own (GL buffers, read-back, the frames on their way to
// the writer) and its H.264 encoder (the frames x264 holds at its preset);
// besides the show's fixed part.
const double livePlayBytesPerPixel = 16;
const double captureBytesPerPixel = 30;
const double encoderBytesPerPixel = 100;
const double fixedBytes = 300e6;

std::string gigabytes(double bytes) {
  char text[32];
  snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

// False with one line when the render size's buffers cannot fit in the
// memory there is.
bool sizeFitsMemory(const CommandLine& line, std::string* error) {
  int width = line.sizeGiven ? line.width : screenWidth, height = line.sizeGiven ? line.height : screenHeight;
  double pixels = double(width) * double(height), perPixel = livePlayBytesPerPixel;
  if (!line.capturePath.empty()) perPixel = captureBytesPerPixel + encoderBytesPerPixel;
  else if (!line.framesDir.empty()) perPixel = line.audioOnly ? 0 : captureBytesPerPixel;
  double needed = fixedBytes + pixels * perPixel;
  double available = double(systemAvailableMemory());
  if (available <= 0 || needed <= available) return true;
  *error = "cannot render at " + std::to_string(width) + "x" + std::to_string(height) + ": that needs about " +
           gigabytes(needed) + " of memory and " + gigabytes(available) + " is available";
  return false;
}

// Live play, or a capture; returns the exit status.
int runChosen(const CommandLine& line) {
  if (!line.capturePath.empty() || !line.framesDir.empty()) return runCapture(line, runShow);
  setupDialog = line.skipSetup ? nullptr : runSetupDialog;
  platformSetVsync(line.vsync);
  setStartAt(line.startAt, 60, 1);
  setStudyMode(line.study);
#ifdef __EMSCRIPTEN__
  // The page has its own control bar with the scenes, the time and the
  // place to click; the timeline in the picture (with the music's order and
  // row) comes with Tab.
  timelineShown = false;
#endif
  // Every run starts as the first one in a process does: the page plays
  // the show again without loading anew.
  resetRandom();
  liveTimingStarted = liveEndPosted = false;
  setFrameObserver(nullptr);
  if (line.durationSeconds > 0) {
    liveDurationMs = uint32_t(line.durationSeconds * 1000.0 + 0.5);
    liveFromTheTop = line.startAt.kind == startNone;
    setFrameObserver(endLivePlayInTime);
  }
  systemLeaveOwnConsole();
  // Ctrl-C and a termination request close the show as Escape does; the
  // exit status then says which one ended it (a second one ends the
  // process at once).
  systemCatchInterrupt(nullptr);
  int status = runShow(platformLive);
  systemReleaseInterrupt();
  return systemInterruptStatus() ? systemInterruptStatus() : status;
}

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
  if (!sizeFitsMemory(line, &error)) {
    fprintf(stderr, "kalvane: %s\n", error.c_str());
    return 2;
  }
  bool capturing = !line.capturePath.empty() || !line.framesDir.empty();
  if (!capturing) {
    if (!platformHasDisplay()) {
      fprintf(stderr,
              "kalvane: no display to show the demo on (DISPLAY is not set); --capture FILE.mp4 records it instead\n");
      return 1;
    }
    // A display that does not answer ends live play at once, in one line.
    if (!platformInit(platformLive)) {
      fprintf(stderr, "kalvane: %s\n", platformError());
      return 1;
    }
    if (line.display >= 0 && line.display >= platformDisplayCount()) {
      fprintf(stderr, "kalvane: there is no display %d (displays here: %d, numbered from 0)\n", line.display,
              platformDisplayCount());
      platformShutdown();
      return 2;
    }
  }
  // Opened once the run is sure to start, so a refused one leaves no log.
  if (!line.syncLogPath.empty() && !openSyncLog(line.syncLogPath.c_str(), &error)) {
    fprintf(stderr, "kalvane: %s\n", error.c_str());
    platformShutdown();
    return 2;
  }
  int status = runChosen(line);
  // The log is written out last: a disk that fills up shows here.
  if (!closeSyncLog(&error)) {
    fprintf(stderr, "kalvane: %s\n", error.c_str());
    if (status == 0) status = 1;
  }
  return status;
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
