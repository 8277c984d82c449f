// Sound synthesis for the generated music: a deterministic noise source,
// filters, a small reverb and exactly periodic additive oscillators.
// Everything works in double precision on mono buffers at 44100 Hz.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tools/musicgen/xm.h"

namespace musicgen {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

using Buffer = std::vector<double>;

// Frequency of a MIDI note number (69 = A 440 Hz).
double midiHz(double note);

// xorshift32: the same stream on every platform.
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  uint32_t next();
  double uniform();  // [0, 1)
  double bipolar();  // [-1, 1)
 private:
  uint32_t state_;
};

// Direct-form-I biquad with the usual cookbook designs.
class Biquad {
 public:
  static Biquad lowpass(double hz, double q);
  static Biquad highpass(double hz, double q);
  static Biquad bandpass(double hz, double q);  // 0 dB peak gain
  double process(double x);
  // Takes the other filter's tuning and keeps this one's history.
  void retune(const Biquad& other);

  struct Coefficients {
    double b0, b1, b2, a0, a1, a2;
  };

 private:
  static Biquad make(const Coefficients& k);
  double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

void applyFilter(Buffer& b, Biquad f);

// Mono plate-like reverb (parallel combs into series all-passes); returns
// dry + wet with the buffer lengthened by the tail.
Buffer reverb(const Buffer& dry, double tailSeconds, double wet, double damping, uint32_t seed);

// Sine table of 65536 entries, indexed by a 16-bit phase.
const double* sineTable();

// One oscillator of an additive sound: `cycles` whole periods of its
// fundamental within the period of the sound, partials from the amplitude
// function, started at random phases.
struct Partials {
  uint32_t cycles;
  double gain;
  bool oddOnly = false;
};

// Sum of partials. `period` (a power of two, at most 65536) is the length
// after which a sound with constant amplitudes repeats exactly. amplitude(h,
// hz, t) gives partial h (1 = fundamental) at frequency hz and time t in
// seconds; it is evaluated every 32 frames and interpolated between. Partials
// above maxHz are left out.
Buffer additive(size_t frames, uint32_t period, const std::vector<Partials>& oscillators,
                const std::function<double(int, double, double)>& amplitude, double maxHz, uint32_t seed);

// Largest absolute value.
double peakOf(const Buffer& b);
// Scales to the given peak and converts to 16 bits.
std::vector<int16_t> toPcm16(const Buffer& b, double peak);

// Sets relative note and finetune so that XM note C-4 plays the sample at
// `rateAtMiddleC` frames per second.
void tuneSample(XmSample& s, double rateAtMiddleC);

// Rate at which a sample whose fundamental is `hz` (at 44100 frames per
// second) must play to sound middle C.
inline double middleCRate(double hz) { return kRate * midiHz(60) / hz; }

// The song's clock: speed 3 at 144 BPM gives rows of 3 * 2.5 / 144 s, so 96
// rows (one pattern, one order) last exactly 5 seconds.
constexpr int kSpeed = 3;
constexpr int kBpm = 144;
constexpr int kRows = 96;
constexpr double kTickSeconds = 2.5 / kBpm;

// Seconds to envelope ticks at the song's tempo.
int envelopeTicks(double seconds);

}  // namespace musicgen
