// Entry point: settings, then the show.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/demo.h"
#include "app/shell.h"

int main(int argc, char** argv) {
  setDefaultSettings();
  int mode = platformLive;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!strcmp(arg, "--window")) {
      windowMode = 2;
    } else if (!strcmp(arg, "--fullscreen")) {
      windowMode = 1;
    } else if (!strcmp(arg, "--nosound")) {
      soundDevice = -2;
    } else if (!strcmp(arg, "--virtual")) {
      mode = platformVirtual;
    } else {
      fprintf(stderr, "kalvane: unknown option '%s'\n", arg);
      return 2;
    }
  }
  if (mode == platformLive && !platformHasDisplay()) {
    fprintf(stderr, "kalvane: no display to show the demo on (DISPLAY is not set)\n");
    return 1;
  }
  return runShow(mode);
}
