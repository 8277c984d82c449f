#include <cstdio>

#include "show/shell.h"
#include "show/synclog.h"
#include "platform/audio.h"
#include "platform/wallclock.h"

namespace {

// Loads the module the show plays: a user's own tunepak.mo3 in data/ wins
// over the one the build generates; one that cannot be loaded gives way to
// it. Every trouble with either is said on one line of stderr.
bool loadShowModule(char* path, size_t size) {
  platformDataPath("tunepak.mo3", path, size);
  FILE* own = fopen(path, "rb");
  if (own) {
    fclose(own);
    if (audioLoadModule(path)) {
      if (*audioModuleTrouble()) fprintf(stderr, "kalvane: %s: %s\n", path, audioModuleTrouble());
      return true;
    }
    char generated[4096];
    platformDataPath("tunepak.xm", generated, sizeof generated);
    fprintf(stderr, "kalvane: cannot load the module %s (%s); playing the generated %s instead\n", path,
            audioModuleTrouble(), generated);
  }
  platformDataPath("tunepak.xm", path, size);
  bool loaded = audioLoadModule(path);
  if (!loaded) fprintf(stderr, "kalvane: cannot load the module %s (%s)\n", path, audioModuleTrouble());
  else if (*audioModuleTrouble()) fprintf(stderr, "kalvane: %s: %s\n", path, audioModuleTrouble());
  return loaded;
}

}  // namespace

bool startMusic() {
  // Nothing has been heard yet: until the first reading the position is the
  // module's top, also when a process runs the show again (tests, captures).
  musicPosition = musicOrder = musicRow = 0;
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
  if (!loadShowModule(path, sizeof path)) {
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
