// The setup dialog's jingle: a short seamless loop of the theme, rendered
// from the module's own instruments and stored as Microsoft ADPCM.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/musicgen/adpcm.h"
#include "tools/musicgen/xm.h"

namespace musicgen {

constexpr int kJingleRate = 22050;
// 174 whole ADPCM blocks: four bars at about 120 beats a minute, 7.99 s.
constexpr int kJingleBlocks = 174;
constexpr int kJingleFrames = kJingleBlocks * kAdpcmSamplesPerBlock;

// Mono 16-bit samples at kJingleRate, exactly kJingleFrames long; the last
// frame runs into the first without a step.
std::vector<int16_t> renderJingle(const std::vector<XmInstrument>& instruments);

// The WAVE file of the jingle.
std::vector<uint8_t> makeJingleWav(const std::vector<XmInstrument>& instruments);

}  // namespace musicgen
