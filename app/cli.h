// The command line: the setup dialog's choices and the capture options.
#pragma once

#include <string>

#include "app/startat.h"

struct CommandLine {
  bool help = false;
  bool version = false;
  bool skipSetup = false;  // --no-setup, or implied by any choosing flag
  int windowMode = 0;      // 0: not given
  int soundDevice = 0;     // 0: not given, else -1 or -2
  int width = 0;           // 0: not given
  int height = 0;
  bool sizeGiven = false;
  bool vsync = true;
  bool modeSwitch = false;  // --mode-switch: fullscreen changes the display's mode
  int display = -1;         // --display N (from 0); -1: not given
  std::string capturePath;  // --capture FILE.mp4
  std::string framesDir;    // --frames DIR
  unsigned fpsNum = 60;     // --fps N or N/D
  unsigned fpsDen = 1;
  double durationSeconds = 0;  // --duration S: only S seconds from the start (0: to the end)
  StartAt startAt;             // --start-at WHEN
  bool audioOnly = false;      // --audio-only: with --frames, only audio.wav
  bool usageAfterError = true; // false when the error line says all there is to say
  std::string syncLogPath;     // --sync-log FILE: each position read, with its time
};

// Parses argv. On a bad flag or value returns false with a one-line error.
bool parseCommandLine(int argc, char** argv, CommandLine* out, std::string* error);
// Applies the choices to the settings (screenWidth, windowMode, ...).
void applyCommandLine(const CommandLine& line);
const char* usageText();
