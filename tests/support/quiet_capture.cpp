/*
 * Points file descriptor 2 at a fresh temporary file while the capture runs, then restores it and
 * reads the file into errors. Flushing stderr around each switch keeps buffered text on the proper
 * side.
 */
#include "support/quiet_capture.h"

#include "app/demo.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

Outcome captureQuietly(const CommandLine& line, bool discard) {
  Outcome out;
  fflush(stderr);
  char path[] = "/tmp/kalvane-capture-stderr-XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(2);
  dup2(fd, 2);
  out.status = runCaptureReport(line, runShow, &out.report, discard);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  FILE* f = fopen(path, "r");
  char buffer[1024];
  while (f && fgets(buffer, sizeof buffer, f)) out.errors += buffer;
  if (f) fclose(f);
  close(fd);
  unlink(path);
  return out;
}
