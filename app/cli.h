// The command line: the setup dialog's choices and the capture options.
#pragma once

#include <string>

#include "capture/capture.h"

// The capture choices (size, --capture, --frames, --fps, --duration,
// --start-at, --audio-only) are the CaptureRequest part.
struct CommandLine : CaptureRequest {
  bool help = false;
  bool version = false;
  bool skipSetup = false;  // --no-setup, or implied by any choosing flag
  int windowMode = 0;      // 0: not given
  int soundDevice = 0;     // 0: not given, else -1 or -2
  bool vsync = true;
  bool modeSwitch = false;  // --mode-switch: fullscreen changes the display's mode
  int display = -1;         // --display N (from 0); -1: not given
  bool usageAfterError = true; // false when the error line says all there is to say
  std::string syncLogPath;     // --sync-log FILE: each position read, with its time
  bool fpsGiven = false;       // --fps given (captures only)
  bool study = false;          // --study: live play with pause, step, seek and the timeline
  bool gles = false;           // --gles: an OpenGL ES 2 context, drawn through the show's own GL 1.1 layer
};

// Parses argv. On a bad flag or value returns false with a one-line error.
bool parseCommandLine(int argc, char** argv, CommandLine* out, std::string* error);
// Applies the choices to the settings (screenWidth, windowMode, ...).
void applyCommandLine(const CommandLine& line);
const char* usageText();
