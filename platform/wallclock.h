// A clock that other processes on this machine read too (the sound server,
// a recorder), for logs that are compared across processes.
#pragma once

#include <cstdint>

// Microseconds of the system's monotonic clock.
uint64_t platformWallMicros();
