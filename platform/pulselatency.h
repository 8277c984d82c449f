// What a PulseAudio server (PulseAudio itself, or PipeWire's) reports of
// the way from this process's playback stream to the ear. SDL opens the
// stream and keeps it to itself; the server answers any client, so a
// second, quiet connection asks it about the stream this process plays on.
// libpulse is loaded when first needed: without it (or without such a
// server) nothing is reported.
#pragma once

#include <cstdint>

// Connects (without waiting for the answer). False when libpulse or the
// server is missing.
bool pulseLatencyStart();
// Asks again for the stream's latency; the answer arrives later.
void pulseLatencyAsk();
// The newest answer: the stream's queued sound plus the sink's own latency
// in microseconds, and the moment it was answered (SDL's performance
// counter). False while there is none.
bool pulseLatencyLatest(double* microseconds, uint64_t* counter);
void pulseLatencyStop();
