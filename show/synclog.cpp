#include "show/synclog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "show/shell.h"
#include "platform/audio.h"

namespace {
FILE* logFile = nullptr;
std::string logPath;
bool headerWritten = false;
int writeError = 0;  // errno of the first failed write; nothing more is written after it
// Written in large blocks: a frame costs one formatted line in memory.
char logBuffer[1 << 16];

void noteFailure(int result) {
  if (result < 0 && !writeError) writeError = errno ? errno : EIO;
}
}  // namespace

bool openSyncLog(const char* path, std::string* error) {
  closeSyncLog(nullptr);
  logFile = fopen(path, "w");
  if (!logFile) {
    *error = std::string("cannot write the sync log '") + path + "': " + strerror(errno);
    return false;
  }
  setvbuf(logFile, logBuffer, _IOFBF, sizeof logBuffer);
  logPath = path;
  headerWritten = false;
  writeError = 0;
  return true;
}

bool syncLogOpen() { return logFile != nullptr; }

void logPositionRead(unsigned long long readMicros) {
  if (!logFile || writeError) return;
  errno = 0;
  if (!headerWritten) {
    // The output as the show sees it, once the music has started.
    noteFailure(fprintf(logFile, "# kalvane sync log: audio driver %s, latency %.3f ms\n", audioDriverName(),
                        audioLatencyMs()));
    noteFailure(fprintf(logFile, "# demo_ms wall_us order row latency_ms\n"));
    headerWritten = true;
  }
  noteFailure(fprintf(logFile, "%u %llu %u %u %.2f\n", unsigned(demoMs()), readMicros, unsigned(musicOrder),
                      unsigned(musicRow), audioLatencyMs()));
}

bool closeSyncLog(std::string* error) {
  if (!logFile) return true;
  errno = 0;
  noteFailure(fflush(logFile) == 0 ? 0 : -1);
  noteFailure(fclose(logFile) == 0 ? 0 : -1);
  logFile = nullptr;
  if (!writeError) return true;
  if (error) *error = "cannot write the sync log '" + logPath + "': " + strerror(writeError);
  return false;
}
