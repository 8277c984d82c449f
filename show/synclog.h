// The sync log: one line per music position read, with the moment of the
// read on the machine's monotonic clock, so the picture's position can be
// set beside a recording of the sound.
#pragma once

#include <string>

// Opens FILE for writing (replacing it). False with a one-line error.
bool openSyncLog(const char* path, std::string* error);
// Appends the position just read (each line is written once its frame has
// been shown, with that moment; shown_us 0 where none was); does nothing when no log is open, or
// once a write has failed.
void logPositionRead(unsigned long long readMicros);
// Writes out what is buffered and closes the log. False with a one-line
// error when any of it could not be written (a full disk).
bool closeSyncLog(std::string* error = nullptr);
bool syncLogOpen();
