#include "platform/wallclock.h"

#include <chrono>

// The monotonic clock (CLOCK_MONOTONIC on Linux), which sound servers also
// stamp their timing reports with.
uint64_t platformWallMicros() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}
