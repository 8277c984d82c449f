/*
 * Refuses every capture with a one-line message and exit status 1.
 */
#include "app/capture.h"

#include <cstdio>

int runCapture(const CommandLine&) {
  fprintf(stderr, "kalvane: capture is not available in this build\n");
  return 1;
}
