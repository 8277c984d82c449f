/*
 * Building blocks for synthesising instrument samples: pitch-to-frequency conversion, a seeded
 * xorshift generator, cookbook biquad filters, a comb-and-allpass reverb, table-driven additive
 * synthesis, and conversion to peak-normalised 16-bit PCM with XM sample tuning. The reverb and
 * additive synthesis draw delays and phases from an Rng seeded by the caller, so equal seeds give
 * equal output. A Biquad carries its sample history between process calls, and retune swaps
 * coefficients without clearing that history.
 */
#include "tools/musicgen/synth.h"

#include <algorithm>
#include <cmath>

namespace musicgen {

// Note 69 gives 440 Hz and each 12 notes double it, so note 81 gives 880 Hz.
double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Xorshift step. A zero state maps to zero and stays there.
uint32_t Rng::next() {
  uint32_t x = state_;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state_ = x;
  return x;
}

// Keeps the top 24 bits and scales them by 2^-24, giving values in [0, 1).
double Rng::uniform() { return (next() >> 8) * (1.0 / 16777216.0); }
double Rng::bipolar() { return uniform() * 2.0 - 1.0; }

namespace {

Biquad::Coefficients cookbook(int kind, double hz, double q) {
  // Capping at 0.45 of the rate keeps w below pi.
  hz = std::min(hz, kRate * 0.45);
  const double w = 2 * kPi * hz / kRate, c = std::cos(w), alpha = std::sin(w) / (2 * q);
  switch (kind) {
    case 0:  // lowpass
      return {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    case 1:  // highpass
      return {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
    default:  // bandpass, 0 dB peak
      return {alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
  }
}

}  // namespace

// Dividing everything by a0 lets process run with no division.
Biquad Biquad::make(const Coefficients& k) {
  Biquad f;
  f.b0_ = k.b0 / k.a0;
  f.b1_ = k.b1 / k.a0;
  f.b2_ = k.b2 / k.a0;
  f.a1_ = k.a1 / k.a0;
  f.a2_ = k.a2 / k.a0;
  return f;
}

Biquad Biquad::lowpass(double hz, double q) { return make(cookbook(0, hz, q)); }
Biquad Biquad::highpass(double hz, double q) { return make(cookbook(1, hz, q)); }
Biquad Biquad::bandpass(double hz, double q) { return make(cookbook(2, hz, q)); }

// Only the coefficients change; the x and y history stays, so output continues from the current
// state.
void Biquad::retune(const Biquad& other) {
  b0_ = other.b0_;
  b1_ = other.b1_;
  b2_ = other.b2_;
  a1_ = other.a1_;
  a2_ = other.a2_;
}

double Biquad::process(double x) {
  double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
  x2_ = x1_;
  x1_ = x;
  y2_ = y1_;
  y1_ = y;
  return y;
}

// The filter is taken by value, so the caller's copy keeps its history unchanged.
void applyFilter(Buffer& b, Biquad f) {
  for (double& v : b) v = f.process(v);
}

// Output is the dry length plus the tail. Eight parallel damped combs are summed, passed through
// four allpasses in series, then mixed onto the dry signal.
Buffer reverb(const Buffer& dry, double tailSeconds, double wet, double damping, uint32_t seed) {
  static const int combBase[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
  static const int allpassBase[4] = {556, 441, 341, 225};
  Rng rng(seed);
  const size_t frames = dry.size() + size_t(tailSeconds * kRate);
  Buffer in(dry);
  in.resize(frames, 0.0);
  Buffer out(frames, 0.0);
  for (int c = 0; c < 8; ++c) {
    const int delay = combBase[c] + int(rng.next() % 23);
    // The signal passes the loop tailSeconds*kRate/delay times over the tail, and feedback raised
    // to that count equals 10^-3, so the echo has fallen 60 dB by the tail's end.
    const double feedback = std::pow(10.0, -3.0 * delay / (tailSeconds * kRate));
    std::vector<double> line(size_t(delay), 0.0);
    double store = 0;
    size_t pos = 0;
    for (size_t i = 0; i < frames; ++i) {
      double y = line[pos];
      // One-pole lowpass inside the loop. With damping 0 it passes y unchanged.
      store = y * (1 - damping) + store * damping;
      line[pos] = in[i] + store * feedback;
      out[i] += y;
      if (++pos == line.size()) pos = 0;
    }
  }
  for (int a = 0; a < 4; ++a) {
    const int delay = allpassBase[a] + int(rng.next() % 11);
    std::vector<double> line(size_t(delay), 0.0);
    size_t pos = 0;
    for (size_t i = 0; i < frames; ++i) {
      double buffered = line[pos];
      double y = -out[i] + buffered;
      line[pos] = out[i] + buffered * 0.5;
      out[i] = y;
      if (++pos == line.size()) pos = 0;
    }
  }
  // The 0.125 factor divides the sum of the eight combs by eight.
  for (size_t i = 0; i < frames; ++i) out[i] = in[i] + out[i] * wet * 0.125;
  return out;
}

// 65536 entries let a uint16_t phase index the table directly and wrap for free.
const double* sineTable() {
  static const std::vector<double> table = [] {
    std::vector<double> t(65536);
    for (int i = 0; i < 65536; ++i) t[size_t(i)] = std::sin(2 * kPi * i / 65536.0);
    return t;
  }();
  return table.data();
}

Buffer additive(size_t frames, uint32_t period, const std::vector<Partials>& oscillators,
                const std::function<double(int, double, double)>& amplitude, double maxHz, uint32_t seed) {
  const double* sine = sineTable();
  // With period 256, scale is 256. For cycles 1 and h 3 the step is 768, and 256 frames advance
  // 3*65536, which is exactly three cycles.
  const uint32_t scale = 65536u / period;
  struct Partial {
    uint16_t phase;
    uint16_t step;
    int harmonic;
    double hz;
    double gain;
  };
  std::vector<Partial> partials;
  Rng rng(seed);
  for (const Partials& o : oscillators) {
    for (int h = 1;; ++h) {
      const double hz = double(o.cycles) * h * kRate / period;
      if (hz > maxHz) break;
      // The phase is drawn before the odd-only skip, so oddOnly does not shift the phases of the
      // partials that are kept.
      uint16_t phase = uint16_t(rng.next() >> 16);
      if (o.oddOnly && h % 2 == 0) continue;
      partials.push_back({phase, uint16_t((uint64_t(o.cycles) * h * scale) & 0xFFFF), h, hz, o.gain});
    }
  }
  Buffer out(frames, 0.0);
  const size_t block = 32;
  std::vector<double> from(partials.size()), to(partials.size());
  // Amplitude is sampled only at 32-frame block edges and interpolated linearly in between.
  auto evaluate = [&](std::vector<double>& a, size_t frame) {
    const double t = frame / kRate;
    for (size_t p = 0; p < partials.size(); ++p)
      a[p] = partials[p].gain * amplitude(partials[p].harmonic, partials[p].hz, t);
  };
  evaluate(from, 0);
  for (size_t start = 0; start < frames; start += block) {
    evaluate(to, start + block);
    const size_t end = std::min(frames, start + block);
    for (size_t p = 0; p < partials.size(); ++p) {
      Partial& q = partials[p];
      const double a0 = from[p], da = (to[p] - from[p]) / block;
      // Silent partials skip the inner loop but still advance their phase.
      if (a0 == 0 && da == 0) {
        q.phase = uint16_t(q.phase + q.step * (end - start));
        continue;
      }
      uint16_t phase = q.phase;
      for (size_t i = start; i < end; ++i) {
        out[i] += (a0 + da * double(i - start)) * sine[phase];
        phase = uint16_t(phase + q.step);
      }
      q.phase = phase;
    }
    std::swap(from, to);
  }
  return out;
}

double peakOf(const Buffer& b) {
  double p = 0;
  for (double v : b) p = std::max(p, std::fabs(v));
  return p;
}

// The largest magnitude maps to peak*32767. An all-zero buffer gets gain 0.
std::vector<int16_t> toPcm16(const Buffer& b, double peak) {
  const double p = peakOf(b);
  const double gain = p > 0 ? peak * 32767.0 / p : 0.0;
  std::vector<int16_t> out(b.size());
  for (size_t i = 0; i < b.size(); ++i) {
    long v = std::lround(b[i] * gain);
    out[i] = int16_t(std::clamp(v, -32768L, 32767L));
  }
  return out;
}

void tuneSample(XmSample& s, double rateAtMiddleC) {
  // t is the distance in semitones from 8363. Doubling it gives t=12, so rel=12 and fine=0.
  const double t = 12.0 * std::log2(rateAtMiddleC / 8363.0);
  int rel = int(std::floor(t));
  int fine = int(std::lround((t - rel) * 128.0));
  // If the fraction rounds up to 128, it carries into the whole semitone.
  if (fine >= 128) {
    ++rel;
    fine -= 128;
  }
  s.relativeNote = int8_t(rel);
  s.finetune = int8_t(fine);
}

int envelopeTicks(double seconds) { return int(std::lround(seconds / kTickSeconds)); }

}  // namespace musicgen
