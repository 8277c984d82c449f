// The sync log: one line per music position read, with the moment of the
// read on the machine's monotonic clock, so the picture's position can be
// set beside a recording of the sound.
#pragma once

#include <string>

// Opens FILE for writing (replacing it). False with a one-line error.
bool openSyncLog(const char* path, std::string* error);
// Appends the position just read; does nothing when no log is open.
void logPositionRead(unsigned long long readMicros);
void closeSyncLog();
bool syncLogOpen();
