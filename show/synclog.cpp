#include "show/synclog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "show/shell.h"
#include "platform/audio.h"
#include "platform/platform.h"

namespace {
FILE* logFile = nullptr;
std::string logPath;
bool headerWritten = false;
// The words on the latency last written: a new figure's source gets a line.
std::string latencySource;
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

namespace {

// A frame's line waits for its swap: it is written at the next read (or at
// the close) with the moment the frame was handed to the screen.
struct PendingLine {
  bool waiting = false;
  unsigned demoMs = 0;
  unsigned long long readMicros = 0;
  unsigned order = 0, row = 0;
  double latencyMs = 0, leadMs = 0;
};
PendingLine pending;

void writePending() {
  if (!pending.waiting) return;
  pending.waiting = false;
  // 0 where no frame was shown after the read (virtual time, catching up,
  // the last read of the run).
  unsigned long long shown = platformLastShownMicros();
  if (shown < pending.readMicros) shown = 0;
  noteFailure(fprintf(logFile, "%u %llu %u %u %.2f %.2f %llu\n", pending.demoMs, pending.readMicros, pending.order,
                      pending.row, pending.latencyMs, pending.leadMs, shown));
}
}  // namespace

void logPositionRead(unsigned long long readMicros) {
  if (!logFile || writeError) return;
  errno = 0;
  if (!headerWritten) {
    // The output as the show sees it, once the music has started.
    // What the heard position counts: the way to the ear (latency_ms, and
    // where the figure comes from) and the way to the screen (lead_ms, the
    // measured time from a position read to the frame being shown, which
    // the position read looks ahead by).
    noteFailure(fprintf(logFile, "# kalvane sync log: audio driver %s, latency %.3f ms (%s), screen lead counted\n",
                        audioDriverName(), audioLatencyMs(), audioLatencySource()));
    noteFailure(fprintf(logFile, "# demo_ms wall_us order row latency_ms lead_ms shown_us\n"));
    headerWritten = true;
    latencySource = audioLatencySource();
  } else if (latencySource != audioLatencySource()) {
    latencySource = audioLatencySource();
    noteFailure(fprintf(logFile, "# latency %.3f ms from here on (%s)\n", audioLatencyMs(), latencySource.c_str()));
  }
  writePending();
  pending = {true, unsigned(demoMs()), readMicros, unsigned(musicOrder), unsigned(musicRow), audioLatencyMs(),
             audioScreenLeadMs()};
}

bool closeSyncLog(std::string* error) {
  if (!logFile) return true;
  errno = 0;
  if (!writeError) writePending();
  pending.waiting = false;
  noteFailure(fflush(logFile) == 0 ? 0 : -1);
  noteFailure(fclose(logFile) == 0 ? 0 : -1);
  logFile = nullptr;
  if (!writeError) return true;
  if (error) *error = "cannot write the sync log '" + logPath + "': " + strerror(writeError);
  return false;
}
