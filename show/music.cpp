#include <cstdio>

#include "show/shell.h"
#include "show/synclog.h"
#include "platform/audio.h"
#include "platform/wallclock.h"

namespace {

// The module the show plays: a user's own tunepak.mo3 in data/ wins over the
// one the build generates.
const char* modulePath(char* buffer, size_t size) {
  platformDataPath("tunepak.mo3", buffer, size);
  FILE* f = fopen(buffer, "rb");
  if (f) {
    fclose(f);
    return buffer;
  }
  return platformDataPath("tunepak.xm", buffer, size);
}

}  // namespace

bool startMusic() {
  uint32_t runtime = audioLibraryVersion(), built = audioBuiltVersion();
  if ((runtime >> 16) != (built >> 16) || (runtime & 0xFFFF) < (built & 0xFFFF)) {
    platformMessageBox("Incorrect BASS version.", "Sound error", boxOk);
    return false;
  }
  if (!audioInit(soundDevice)) {
    platformMessageBox("Cannot init selected sound device. Using nosound", "Sound error", boxInformation);
    audioInit(-2);
  }
  audioSetVolume(100);
  char path[4096];
  modulePath(path, sizeof path);
  if (!audioLoadModule(path)) {
    fprintf(stderr, "kalvane: cannot load the module %s\n", path);
    platformMessageBox("Failed to load the module", "Sound error", boxOk);
    return false;
  }
  if (!audioPlay()) {
    platformMessageBox("Can't play the module", "Sound error", boxOk);
    return false;
  }
  return true;
}

void readMusicPosition() {
  unsigned long long readMicros = syncLogOpen() ? platformWallMicros() : 0;
  musicPosition = audioGetPosition();
  musicOrder = musicPosition & 0xFFFF;
  musicRow = musicPosition >> 16;
  if (readMicros) logPositionRead(readMicros);
}
