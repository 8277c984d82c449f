// Runs a capture in-process with what it writes to stderr kept aside, so a
// test can look at the messages as well as at the report.
#pragma once

#include <string>

#include "app/cli.h"
#include "capture/capture.h"

struct Outcome {
  int status = -1;
  std::string errors;  // what the capture wrote to stderr
  CaptureReport report;
};

Outcome captureQuietly(const CommandLine& line, bool discard = false);
