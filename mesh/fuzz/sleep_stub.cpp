// The readers' only tie to the platform: the uv check's waits. Fuzzing must
// not wait, so they pass at once.
#include "platform/platform.h"

void platformSleep(uint32_t) {}
