// Loudness and peak of rendered stereo sound: ITU-R BS.1770 integrated
// loudness (K-weighting, 400 ms blocks, absolute and relative gates) and a
// true peak from 4x oversampling. Header-only so tools and tests share it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace musicgen {

class LoudnessMeter {
 public:
  explicit LoudnessMeter(double rate) : subBlock_(size_t(std::lround(rate * 0.1))) {
    // K-weighting: a high shelf and a high pass, designed for this rate.
    const double pi = 3.14159265358979323846;
    double k = std::tan(pi * 1681.974450955533 / rate);
    const double vh = std::pow(10.0, 3.999843853973347 / 20.0), vb = std::pow(vh, 0.4996667741545416);
    double q = 0.7071752369554196, a0 = 1 + k / q + k * k;
    shelf_ = {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
              2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    k = std::tan(pi * 38.13547087602444 / rate);
    q = 0.5003270373238773;
    a0 = 1 + k / q + k * k;
    highPass_ = {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    // Interpolator for the true peak: windowed sinc, 4 phases of 12 taps.
    for (int i = 0; i < kTaps * 4; ++i) {
      const double x = (i - (kTaps * 4 - 1) / 2.0) / 4.0;
      const double sinc = x == 0 ? 1.0 : std::sin(pi * x) / (pi * x);
      const double w = 0.42 - 0.5 * std::cos(2 * pi * (i + 0.5) / (kTaps * 4)) +
                       0.08 * std::cos(4 * pi * (i + 0.5) / (kTaps * 4));
      interpolator_[i] = sinc * w;
    }
  }

  // Interleaved stereo frames, full scale 1.0.
  void add(const float* frames, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      for (int c = 0; c < 2; ++c) {
        const double x = frames[2 * i + size_t(c)];
        samplePeak_ = std::max(samplePeak_, std::fabs(x));
        trackTruePeak(c, x);
        const double y = highPass_.run(filterState_[c][1], shelf_.run(filterState_[c][0], x));
        energy_ += y * y;
      }
      if (++filled_ == subBlock_) {
        subBlocks_.push_back(energy_ / double(subBlock_));
        energy_ = 0;
        filled_ = 0;
      }
    }
  }

  // Gated integrated loudness in LUFS; -infinity when everything is gated.
  double integrated() const {
    std::vector<double> blocks;
    for (size_t i = 3; i < subBlocks_.size(); ++i)
      blocks.push_back((subBlocks_[i] + subBlocks_[i - 1] + subBlocks_[i - 2] + subBlocks_[i - 3]) / 4);
    auto lufs = [](double e) { return -0.691 + 10 * std::log10(e); };
    double sum = 0;
    size_t n = 0;
    for (double e : blocks)
      if (e > 0 && lufs(e) > -70) {
        sum += e;
        ++n;
      }
    if (!n) return -std::numeric_limits<double>::infinity();
    const double gate = lufs(sum / double(n)) - 10;
    sum = 0;
    n = 0;
    for (double e : blocks)
      if (e > 0 && lufs(e) > -70 && lufs(e) > gate) {
        sum += e;
        ++n;
      }
    return lufs(sum / double(n));
  }

  // Ungated loudness of everything added so far (for short stretches).
  double average() const {
    double sum = 0;
    for (double e : subBlocks_) sum += e;
    return subBlocks_.empty() || sum <= 0 ? -std::numeric_limits<double>::infinity()
                                          : -0.691 + 10 * std::log10(sum / double(subBlocks_.size()));
  }

  double samplePeak() const { return samplePeak_; }
  double truePeak() const { return std::max(truePeak_, samplePeak_); }

  static double decibels(double linear) { return 20 * std::log10(std::max(linear, 1e-12)); }

 private:
  static constexpr int kTaps = 12;

  struct Biquad {
    double b0, b1, b2, a1, a2;
    double run(double* s, double x) const {  // transposed direct form II
      const double y = b0 * x + s[0];
      s[0] = b1 * x - a1 * y + s[1];
      s[1] = b2 * x - a2 * y;
      return y;
    }
  };

  void trackTruePeak(int c, double x) {
    double* h = history_[c];
    for (int i = kTaps - 1; i > 0; --i) h[i] = h[i - 1];
    h[0] = x;
    // Only near the loudest samples can the peak between samples matter.
    double local = 0;
    for (int i = 0; i < kTaps; ++i) local = std::max(local, std::fabs(h[i]));
    if (local < 0.5 * truePeak_) return;
    for (int p = 0; p < 4; ++p) {
      double y = 0;
      for (int i = 0; i < kTaps; ++i) y += interpolator_[4 * i + p] * h[i];
      truePeak_ = std::max(truePeak_, std::fabs(y));
    }
  }

  size_t subBlock_;
  Biquad shelf_{}, highPass_{};
  double filterState_[2][2][2] = {};
  double energy_ = 0;
  size_t filled_ = 0;
  std::vector<double> subBlocks_;
  double interpolator_[kTaps * 4] = {};
  double history_[2][kTaps] = {};
  double samplePeak_ = 0, truePeak_ = 0;
};

}  // namespace musicgen
