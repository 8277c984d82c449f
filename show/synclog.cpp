#include "show/synclog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "show/shell.h"
#include "platform/audio.h"

namespace {
FILE* logFile = nullptr;
bool headerWritten = false;
// Written in large blocks: a frame costs one formatted line in memory.
char logBuffer[1 << 16];
}  // namespace

bool openSyncLog(const char* path, std::string* error) {
  closeSyncLog();
  logFile = fopen(path, "w");
  if (!logFile) {
    *error = std::string("cannot write the sync log '") + path + "': " + strerror(errno);
    return false;
  }
  setvbuf(logFile, logBuffer, _IOFBF, sizeof logBuffer);
  headerWritten = false;
  return true;
}

bool syncLogOpen() { return logFile != nullptr; }

void logPositionRead(unsigned long long readMicros) {
  if (!logFile) return;
  if (!headerWritten) {
    // The output as the show sees it, once the music has started.
    fprintf(logFile, "# kalvane sync log: audio driver %s, latency %.3f ms\n", audioDriverName(), audioLatencyMs());
    fprintf(logFile, "# demo_ms wall_us order row latency_ms\n");
    headerWritten = true;
  }
  fprintf(logFile, "%u %llu %u %u %.2f\n", unsigned(demoMs()), readMicros, unsigned(musicOrder), unsigned(musicRow),
          audioLatencyMs());
}

void closeSyncLog() {
  if (!logFile) return;
  fclose(logFile);
  logFile = nullptr;
}
