/*
 * Encodes mono 16-bit PCM into Microsoft ADPCM blocks, decodes such blocks back, and wraps the
 * encoding in a RIFF WAVE file. The encoder and the decoder share State and the same expand step,
 * so the encoder tracks exactly the samples a decoder will rebuild. For each block, encodeMsAdpcm
 * tries all seven predictors, each with three starting step sizes derived by firstDelta, encodes
 * every trial with encodeBlock, and keeps the bytes with the least squared error. encodeBlock
 * picks each nibble with chooseNibble, which looks one sample ahead over the rounded step and its
 * two neighbours.
 */
#include "tools/musicgen/adpcm.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace musicgen {

namespace {

// Step multipliers in 256ths, indexed by the unsigned nibble: small codes shrink the step to
// 230/256, large magnitudes grow it, up to 768/256 for code 8 (-8).
const int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// Predictor coefficient pairs in 256ths, one pair per predictor index 0 to 6; msAdpcmWav writes
// the same pairs into the file header.
const int kCoefficient1[7] = {256, 512, 0, 192, 240, 460, 392};
const int kCoefficient2[7] = {0, -256, 0, 64, 0, -208, -232};

// sample1 is the newest reconstructed sample, sample2 the one before it, delta the current step
// and predictor the index into the coefficient tables.
struct State {
  int sample1, sample2, delta, predictor;
};

int predict(const State& s) {
  // Division, not a shift: decoders truncate toward zero.
  return (s.sample1 * kCoefficient1[s.predictor] + s.sample2 * kCoefficient2[s.predictor]) / 256;
}

// Rebuilds a sample as prediction plus signed nibble times step, clamped to 16 bits, then shifts
// the history and adapts the step, never below 16. Example: predictor 0, sample1 100, delta 20 and
// nibble 0xE (-2) give 100 - 40 = 60 and a new delta of max(16, 230*20/256 = 17) = 17.
int16_t expand(State& s, int nibble) {
  const int signedNibble = nibble & 8 ? nibble - 16 : nibble;
  const int value = std::clamp(predict(s) + signedNibble * s.delta, -32768, 32767);
  s.sample2 = s.sample1;
  s.sample1 = value;
  s.delta = std::max(16, kAdaptation[nibble] * s.delta / 256);
  return int16_t(value);
}

// Error of coding `target` with a nibble, and the state it leaves.
long long stepError(State& s, int nibble, int target) {
  // expand advances s, so the caller's state ends up after this code.
  const long long e = expand(s, nibble) - target;
  return e * e;
}

// Nibble for one sample: the rounded step or a neighbour, whichever leaves
// the smaller error over this sample and the next one.
int chooseNibble(const State& s, int target, int following) {
  const int error = target - predict(s);
  // Rounds error/delta half away from zero into -8..7; error 50 with delta 20 gives (50 + 10) / 20
  // = 3.
  const int rounded = std::clamp((error >= 0 ? error + s.delta / 2 : error - s.delta / 2) / s.delta, -8, 7);
  int best = rounded;
  long long bestCost = -1;
  // Each candidate runs on its own copy of the state, so s is unchanged.
  for (int candidate = std::max(-8, rounded - 1); candidate <= std::min(7, rounded + 1); ++candidate) {
    State trial = s;
    long long cost = stepError(trial, candidate & 0x0F, target);
    const int nextError = following - predict(trial);
    // The following sample is coded by plain rounding from the trial state; that code only adds to
    // the cost and is not kept.
    const int next = std::clamp((nextError >= 0 ? nextError + trial.delta / 2 : nextError - trial.delta / 2) / trial.delta, -8, 7);
    cost += stepError(trial, next & 0x0F, following);
    // bestCost -1 means no candidate yet; on a tie the lower candidate stays.
    if (bestCost < 0 || cost < bestCost) {
      bestCost = cost;
      best = candidate;
    }
  }
  return best & 0x0F;
}

// Encodes one block with a given predictor and first step size; returns the
// squared error.
double encodeBlock(const int16_t* in, int predictor, int delta, uint8_t* out) {
  // in must hold kAdpcmSamplesPerBlock samples; in[0] and in[1] go into the header as sample2 and
  // sample1 and are stored exactly.
  State s;
  s.predictor = predictor;
  s.sample2 = in[0];
  s.sample1 = in[1];
  s.delta = delta;
  out[0] = uint8_t(predictor);
  out[1] = uint8_t(s.delta & 0xFF);
  out[2] = uint8_t((s.delta >> 8) & 0xFF);
  out[3] = uint8_t(uint16_t(s.sample1) & 0xFF);
  out[4] = uint8_t(uint16_t(s.sample1) >> 8);
  out[5] = uint8_t(uint16_t(s.sample2) & 0xFF);
  out[6] = uint8_t(uint16_t(s.sample2) >> 8);
  double error = 0;
  for (int i = 2; i < kAdpcmSamplesPerBlock; ++i) {
    // The last sample has no successor, so it looks ahead at itself.
    const int following = i + 1 < kAdpcmSamplesPerBlock ? in[i + 1] : in[i];
    const int nibble = chooseNibble(s, in[i], following);
    // got is exactly what a decoder will produce. An infinite return from the step check makes
    // this trial lose every e < best comparison in encodeMsAdpcm.
    const int16_t got = expand(s, nibble);
    // Keep the step within 16 bits, which some decoders store it in.
    if (s.delta > 32767) return std::numeric_limits<double>::infinity();
    error += double(got - in[i]) * double(got - in[i]);
    // Sample i goes into byte 7 + (i - 2) / 2, the high nibble first, which is the order
    // decodeMsAdpcm reads them in.
    uint8_t& byte = out[7 + (i - 2) / 2];
    if ((i - 2) % 2 == 0) {
      byte = uint8_t(nibble << 4);
    } else {
      byte = uint8_t(byte | nibble);
    }
  }
  return error;
}

// A first step size from the first prediction errors of the block.
int firstDelta(const int16_t* in, int predictor) {
  // Runs the predictor over the true samples 2 to 9 and sums the absolute prediction errors;
  // predict ignores the probe's delta.
  State probe{in[1], in[0], 16, predictor};
  long sum = 0;
  for (int i = 2; i < 10; ++i) {
    sum += std::abs(in[i] - predict(probe));
    probe.sample2 = probe.sample1;
    probe.sample1 = in[i];
  }
  // Mean error divided by 4; a sum of 1600 gives 1600 / 8 / 4 = 50.
  return std::clamp(int(sum / 8 / 4), 16, 32767);
}

void put16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(uint8_t(v & 0xFF));
  b.push_back(uint8_t((v >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

void tag(std::vector<uint8_t>& b, const char* t) { b.insert(b.end(), t, t + 4); }

}  // namespace

std::vector<uint8_t> encodeMsAdpcm(const std::vector<int16_t>& pcm) {
  // Rounds up; empty input gives no blocks and an empty result.
  const size_t blocks = (pcm.size() + kAdpcmSamplesPerBlock - 1) / kAdpcmSamplesPerBlock;
  std::vector<uint8_t> out(blocks * kAdpcmBlockBytes);
  std::vector<int16_t> block(kAdpcmSamplesPerBlock);
  uint8_t trial[kAdpcmBlockBytes];
  for (size_t b = 0; b < blocks; ++b) {
    for (int i = 0; i < kAdpcmSamplesPerBlock; ++i) {
      const size_t at = b * kAdpcmSamplesPerBlock + size_t(i);
      // Pads the last block with zeros.
      block[size_t(i)] = at < pcm.size() ? pcm[at] : 0;
    }
    double best = std::numeric_limits<double>::infinity();
    // If every trial returns infinity, the block keeps the zero bytes that out was created with.
    for (int p = 0; p < 7; ++p) {
      const int delta = firstDelta(block.data(), p);
      // A first step of 50 tries 25, 50 and 100; the clamp keeps each trial within 16..32767.
      for (int d : {delta / 2, delta, delta * 2}) {
        const double e = encodeBlock(block.data(), p, std::clamp(d, 16, 32767), trial);
        if (e < best) {
          best = e;
          std::copy(trial, trial + kAdpcmBlockBytes, out.begin() + long(b * kAdpcmBlockBytes));
        }
      }
    }
  }
  return out;
}

std::vector<int16_t> decodeMsAdpcm(const std::vector<uint8_t>& blocks) {
  std::vector<int16_t> out;
  // Only whole blocks are decoded; a trailing partial block is ignored.
  for (size_t at = 0; at + kAdpcmBlockBytes <= blocks.size(); at += kAdpcmBlockBytes) {
    const uint8_t* b = blocks.data() + at;
    State s;
    // Clamped to 6 so the index stays inside the coefficient tables.
    s.predictor = std::min(int(b[0]), 6);
    s.delta = int16_t(b[1] | b[2] << 8);
    s.sample1 = int16_t(b[3] | b[4] << 8);
    s.sample2 = int16_t(b[5] | b[6] << 8);
    // Each block yields 1012 samples: the two header samples, oldest first, then two per data
    // byte.
    out.push_back(int16_t(s.sample2));
    out.push_back(int16_t(s.sample1));
    for (int i = 7; i < kAdpcmBlockBytes; ++i) {
      out.push_back(expand(s, b[i] >> 4));
      out.push_back(expand(s, b[i] & 0x0F));
    }
  }
  return out;
}

std::vector<uint8_t> msAdpcmWav(const std::vector<int16_t>& pcm, int rate) {
  const std::vector<uint8_t> data = encodeMsAdpcm(pcm);
  std::vector<uint8_t> w;
  tag(w, "RIFF");
  put32(w, 0);  // patched below
  tag(w, "WAVE");
  tag(w, "fmt ");
  // fmt size 50: 16 base bytes, a 2-byte extra-size field and 32 extra bytes.
  put32(w, 50);
  put16(w, 2);  // Microsoft ADPCM
  put16(w, 1);  // mono
  put32(w, uint32_t(rate));
  // Average bytes per second; a rate of 44100 gives 44100 * 512 / 1012 = 22311.
  put32(w, uint32_t(uint64_t(rate) * kAdpcmBlockBytes / kAdpcmSamplesPerBlock));
  put16(w, kAdpcmBlockBytes);
  put16(w, 4);   // bits per sample
  put16(w, 32);  // extra bytes
  put16(w, kAdpcmSamplesPerBlock);
  // Coefficient count, then the seven pairs as signed 16-bit values.
  put16(w, 7);
  for (int i = 0; i < 7; ++i) {
    put16(w, uint16_t(int16_t(kCoefficient1[i])));
    put16(w, uint16_t(int16_t(kCoefficient2[i])));
  }
  tag(w, "fact");
  put32(w, 4);
  // The unpadded sample count, so a player can drop the silence added to the last block.
  put32(w, uint32_t(pcm.size()));
  tag(w, "data");
  put32(w, uint32_t(data.size()));
  w.insert(w.end(), data.begin(), data.end());
  // RIFF size excludes the 8 bytes of "RIFF" and the size field itself; it is patched in
  // little-endian.
  const uint32_t riffSize = uint32_t(w.size() - 8);
  for (int i = 0; i < 4; ++i) w[4 + size_t(i)] = uint8_t(riffSize >> (8 * i));
  return w;
}

}  // namespace musicgen
