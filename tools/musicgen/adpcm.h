// Microsoft ADPCM (WAVE format 2) encoding of mono 16-bit sound.
#pragma once

#include <cstdint>
#include <vector>

namespace musicgen {

constexpr int kAdpcmBlockBytes = 512;
// Two samples in the block header, two per byte after its 7 bytes.
constexpr int kAdpcmSamplesPerBlock = (kAdpcmBlockBytes - 7) * 2 + 2;

// Encodes one channel into 512-byte blocks; a short last block is padded
// with silence. For every block the predictor with the least error is used.
std::vector<uint8_t> encodeMsAdpcm(const std::vector<int16_t>& pcm);

// What a decoder makes of encodeMsAdpcm's output (the padding included).
std::vector<int16_t> decodeMsAdpcm(const std::vector<uint8_t>& blocks);

// A complete RIFF WAVE file: "fmt " with the standard coefficient table,
// "fact" with the sample count, "data" with the blocks.
std::vector<uint8_t> msAdpcmWav(const std::vector<int16_t>& pcm, int rate);

}  // namespace musicgen
