// Renders the whole show offscreen in virtual time into a video (or a PNG
// sequence and a WAV). Returns the process exit status.
#pragma once

#include "app/cli.h"

int runCapture(const CommandLine& line);
