// The capture's sound as a WAV: 16-bit stereo PCM at the music's rate,
// samples as they lie in memory (little-endian).
#pragma once

#include <cstdint>
#include <vector>

// The 44-byte header of a WAV holding this many stereo sample frames.
void wavHeader(unsigned char header[44], uint64_t frames);
// Fades interleaved stereo samples to silence over their length: the last
// frame's audio, so that the sound ends with the picture, without a click.
void fadeToSilence(std::vector<int16_t>* samples);
