/*
 * Builds the 44-byte header of a 16-bit stereo PCM WAV from a frame count, and fades interleaved
 * samples linearly to silence.
 */
#include "capture/wav.h"

#include <algorithm>
#include <cstring>

#include "platform/audio.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the WAV writer stores samples as they lie in memory");

namespace {

void put32(unsigned char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void wavHeader(unsigned char header[44], uint64_t frames) {
  // Four bytes per stereo frame, capped so the RIFF size (36 more) fits 32 bits: 1000 frames give
  // 4000 data bytes and a RIFF size of 4036.
  uint32_t dataBytes = uint32_t(std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
  memcpy(header, "RIFF", 4);
  put32(header + 4, 36 + dataBytes);
  memcpy(header + 8, "WAVEfmt ", 8);
  put32(header + 16, 16);
  header[20] = 1;  // PCM
  header[21] = 0;
  header[22] = 2;  // stereo
  header[23] = 0;
  put32(header + 24, uint32_t(audioSampleRate));
  put32(header + 28, uint32_t(audioSampleRate) * 4);
  header[32] = 4;
  header[33] = 0;
  header[34] = 16;
  header[35] = 0;
  memcpy(header + 36, "data", 4);
  put32(header + 40, dataBytes);
}

void fadeToSilence(std::vector<int16_t>* samples) {
  size_t frames = samples->size() / 2;
  int16_t* s = samples->data();
  for (size_t i = 0; i < frames; ++i) {
    // Gain falls from (frames-1)/frames to 0: with 4 frames, 3/4, 2/4, 1/4, 0.
    int32_t gain = int32_t(frames - 1 - i);
    s[2 * i] = int16_t(int32_t(s[2 * i]) * gain / int32_t(frames));
    s[2 * i + 1] = int16_t(int32_t(s[2 * i + 1]) * gain / int32_t(frames));
  }
}
