// The output latency as the PulseAudio server reports it, for the one
// driver where SDL's own layer leaves it out: SDL writes to the server and
// says nothing of how long the server and its sink hold the sound.
#pragma once

// Connects to the server SDL plays through (the same lookup: PULSE_SERVER,
// then the session's server). report runs on a thread of its own with the
// latency of the sink this process plays to, in microseconds: how long a
// frame the server has taken from the stream waits before it is heard.
// False when it cannot start.
bool serverLatencyStart(void (*report)(double latencyUs));
// Asks for a new report when the last request is a fifth of a second old.
// Never waits for the answer.
void serverLatencyPoll();
void serverLatencyStop();
