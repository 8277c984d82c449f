// The setup dialog's jingle: a WAV file held in memory, decoded once and
// looped on the default audio device until stopped. Without a device (or
// with a file SDL cannot read) it stays silent and the dialog goes on.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the loop; false when it stays silent. A running jingle is stopped
// first.
bool jingleStart(const unsigned char* wav, size_t size);
// Stops the sound and closes the device; the audio callback has returned
// when this does. Safe to call when nothing plays.
void jingleStop();
bool jinglePlaying();
// Bytes of decoded sound in one pass, and bytes handed to the device since
// the start (more than one pass once it has looped).
size_t jingleLength();
uint64_t jingleBytesPlayed();
