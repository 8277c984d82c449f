/*
 * Synthesises each of the module's instruments as an XmInstrument holding one generated sample.
 * Drums and effects are one-shot buffers built frame by frame from sines, FM and filtered noise;
 * oneShot fades their ends, converts them and tunes them to their recorded speed. Tonal voices
 * come from additive as a buffer whose loop of period frames holds a whole number of cycles;
 * looped tunes them from cycles * kRate / period, and they get a sustain volume envelope and a
 * fadeout. makeInstruments returns them in the same order as the Instrument enum numbers them.
 */
#include "tools/musicgen/instruments.h"

#include <algorithm>
#include <cmath>

#include "tools/musicgen/synth.h"

namespace musicgen {

namespace {

size_t framesOf(double seconds) { return size_t(std::lround(seconds * kRate)); }

// Short linear fade so a one-shot ends on silence.
void fadeTail(Buffer& b, double seconds = 0.02) {
  // Frame i from the end is scaled by i/n, so the last frame is 0; a buffer shorter than n fades
  // over its whole length.
  const size_t n = std::min(b.size(), framesOf(seconds));
  for (size_t i = 0; i < n; ++i) b[b.size() - 1 - i] *= double(i) / double(n);
}

// Slow start over a few frames so nothing begins with a step.
void fadeHead(Buffer& b, double seconds = 0.0005) {
  // The first frame becomes 0, rising linearly to full level after n frames.
  const size_t n = std::min(b.size(), framesOf(seconds));
  for (size_t i = 0; i < n; ++i) b[i] *= double(i) / double(n);
}

// Tuned with kRate, so the sample plays at its recorded speed on C-4; peak is passed to toPcm16.
XmSample oneShot(const char* name, Buffer b, double peak = 0.95) {
  fadeHead(b);
  fadeTail(b);
  XmSample s;
  s.name = name;
  s.data = toPcm16(b, peak);
  tuneSample(s, kRate);
  return s;
}

// A sample made of `attack` frames followed by a loop of `period` frames.
XmSample looped(const char* name, const Buffer& b, size_t loopStart, size_t period, double hz) {
  // No fades here: the frames from loopStart to loopStart + period repeat, so those ends must
  // already join.
  XmSample s;
  s.name = name;
  s.data = toPcm16(b, 0.95);
  s.loop = XmLoop::forward;
  s.loopStart = uint32_t(loopStart);
  s.loopLength = uint32_t(period);
  tuneSample(s, middleCRate(hz));
  return s;
}

XmInstrument instrument(const char* name, XmSample s) {
  XmInstrument in;
  in.name = name;
  in.samples.push_back(std::move(s));
  return in;
}

// Attack to full level, an optional decay to `sustain`, held until key off.
XmEnvelope sustainEnvelope(double attack, double decay, int sustain) {
  XmEnvelope e;
  e.on = true;
  // The attack lasts at least one tick. With decay 0 the sustain point is the 64 point, so the
  // level holds at full until key off; otherwise it holds at sustain.
  const uint16_t a = uint16_t(std::max(1, envelopeTicks(attack)));
  e.points.push_back({0, 0});
  e.points.push_back({a, 64});
  if (decay > 0) {
    e.points.push_back({uint16_t(a + std::max(1, envelopeTicks(decay))), uint16_t(sustain)});
  }
  e.sustain = int(e.points.size()) - 1;
  return e;
}

// Fade-out value for a release of about `seconds` after key off.
uint16_t fadeoutFor(double seconds) {
  // The fadeout is 65536 / ticks, so the level runs out after about ticks ticks: 32 ticks give
  // 2048. Below 16 ticks the clamp to 4095 makes the release a little longer than asked.
  const double ticks = std::max(1.0, seconds / kTickSeconds);
  return uint16_t(std::clamp(std::lround(65536.0 / ticks), 1L, 4095L));
}

// Butterworth magnitude response of the given order: 1/sqrt(1 + (hz/cutoff)^(2*order)), which is
// about 0.707 at the cutoff.
double lowpassGain(double hz, double cutoff, int order) {
  return 1.0 / std::sqrt(1.0 + std::pow(hz / cutoff, 2.0 * order));
}

// Inharmonic square partials of a cymbal, high-passed and mixed with noise.
Buffer metal(size_t frames, const double* ratios, int count, double base, double noiseMix, double hp,
             const std::function<double(double)>& env, uint32_t seed) {
  // Each partial is a square wave with a seeded random start phase, kept within [0, 1). The mean
  // of the squares plus scaled noise is shaped by env over time in seconds, then high-passed twice
  // at hp for a steeper cut of the lows.
  Rng rng(seed);
  Buffer b(frames);
  std::vector<double> phase(size_t(count), 0.0);
  for (int k = 0; k < count; ++k) phase[size_t(k)] = rng.uniform();
  for (size_t i = 0; i < frames; ++i) {
    double v = 0;
    for (int k = 0; k < count; ++k) {
      phase[size_t(k)] += base * ratios[k] / kRate;
      phase[size_t(k)] -= std::floor(phase[size_t(k)]);
      v += phase[size_t(k)] < 0.5 ? 1.0 : -1.0;
    }
    b[i] = (v / count + noiseMix * rng.bipolar()) * env(i / kRate);
  }
  applyFilter(b, Biquad::highpass(hp, 0.7));
  applyFilter(b, Biquad::highpass(hp, 0.7));
  return b;
}

const double kHatRatios[6] = {1.0, 1.4826, 1.8003, 2.546, 2.6303, 3.8967};

XmInstrument makeKick() {
  Rng rng(11);
  Buffer b(framesOf(0.6));
  double phase = 0;
  Biquad clickFilter = Biquad::highpass(1500, 0.7);
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = i / kRate;
    // Pitch starts at 47 + 110 + 220 = 377 Hz and falls toward 47 Hz through a 4 ms and a 35 ms
    // decay; phase is accumulated so the glide has no jumps.
    const double hz = 47 + 110 * std::exp(-t / 0.035) + 220 * std::exp(-t / 0.004);
    phase += 2 * kPi * hz / kRate;
    const double body = std::sin(phase) * std::exp(-t / 0.3);
    const double click = clickFilter.process(rng.bipolar()) * std::exp(-t / 0.003) * 0.35;
    // tanh with drive 2.8 saturates body and click together.
    b[i] = std::tanh(2.8 * (body + click));
  }
  return instrument("kick", oneShot("kick", b));
}

XmInstrument makeSnare() {
  Rng rng(12);
  Buffer b(framesOf(0.35));
  Biquad hp = Biquad::highpass(1400, 0.7), lp = Biquad::lowpass(9000, 0.7);
  double p1 = 0, p2 = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = i / kRate;
    // Both tones start 35% sharp and settle within tens of milliseconds; the noise is band-limited
    // between the 1400 Hz high-pass and the 9000 Hz low-pass.
    const double bend = 1 + 0.35 * std::exp(-t / 0.012);
    p1 += 2 * kPi * 185 * bend / kRate;
    p2 += 2 * kPi * 330 * bend / kRate;
    const double body = (std::sin(p1) + 0.45 * std::sin(p2)) * std::exp(-t / 0.045);
    const double noise = lp.process(hp.process(rng.bipolar())) * (std::exp(-t / 0.13) + 0.6 * std::exp(-t / 0.02));
    b[i] = std::tanh(1.4 * (0.75 * body + 1.1 * noise));
  }
  return instrument("snare", oneShot("snare", reverb(b, 0.9, 0.32, 0.45, 2)));
}

XmInstrument makeClap() {
  Rng rng(13);
  Buffer b(framesOf(0.5));
  Biquad bp = Biquad::bandpass(1150, 1.3), hp = Biquad::highpass(600, 0.7);
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = i / kRate;
    double env = 0;
    // Three noise bursts, 10.5 and 21.5 ms apart, each decay in 4.5 ms and add where they overlap;
    // a longer tail follows from 31 ms.
    for (double start : {0.0, 0.0105, 0.0215}) {
      if (t >= start) env += std::exp(-(t - start) / 0.0045);
    }
    if (t >= 0.031) env += 0.9 * std::exp(-(t - 0.031) / 0.11);
    b[i] = hp.process(bp.process(rng.bipolar())) * env;
  }
  return instrument("clap", oneShot("clap", reverb(b, 1.1, 0.45, 0.35, 3)));
}

XmInstrument makeHat(bool open) {
  // The two hats differ in decay, length and seed, so their noise is not the same.
  const double decay = open ? 0.24 : 0.024;
  Buffer b = metal(framesOf(open ? 0.75 : 0.13), kHatRatios, 6, 370.0, 0.8, 6500,
                   [&](double t) { return std::exp(-t / decay); }, open ? 15 : 14);
  return instrument(open ? "open hat" : "closed hat", oneShot(open ? "open hat" : "closed hat", b));
}

XmInstrument makeShaker() {
  Rng rng(16);
  Buffer b(framesOf(0.14));
  Biquad bp = Biquad::bandpass(7200, 0.9);
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = i / kRate;
    // Rises linearly over 12 ms to exactly 1, then decays from that peak.
    const double env = std::min(1.0, t / 0.012) * std::exp(-std::max(0.0, t - 0.012) / 0.035);
    b[i] = bp.process(rng.bipolar()) * env;
  }
  return instrument("shaker", oneShot("shaker", b));
}

Buffer crashBuffer(double seconds) {
  // Shared by the crash and the reverse cymbal, so both have the same timbre; env is a 2 ms rise
  // into a fast and a slow decay.
  static const double ratios[8] = {1.0, 1.342, 1.589, 1.863, 2.234, 2.677, 3.11, 3.73};
  return metal(framesOf(seconds), ratios, 8, 540.0, 1.1, 3200,
               [](double t) { return std::min(1.0, t / 0.002) * (0.55 * std::exp(-t / 0.09) + std::exp(-t / 0.95)); },
               17);
}

XmInstrument makeCrash() {
  Buffer b = crashBuffer(3.0);
  return instrument("crash", oneShot("crash", reverb(b, 1.2, 0.25, 0.3, 4)));
}

XmInstrument makeReverseCymbal() {
  Buffer c = crashBuffer(kReverseCymbalSeconds);
  Buffer b(c.rbegin(), c.rend());
  // Swell shape: the reversed decay alone rises too late.
  for (size_t i = 0; i < b.size(); ++i) {
    const double x = double(i) / double(b.size());
    // Gain rises from 0.35 at the start to nearly 1 at the end.
    b[i] *= 0.35 + 0.65 * x * x;
  }
  return instrument("reverse cymbal", oneShot("reverse cymbal", b));
}

XmInstrument makeTom() {
  Rng rng(18);
  Buffer b(framesOf(0.6));
  Biquad lp = Biquad::lowpass(2500, 0.7);
  double phase = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = i / kRate;
    // Pitch starts 45% above 98 Hz, near 142 Hz, and settles to 98 Hz.
    phase += 2 * kPi * 98 * (1 + 0.45 * std::exp(-t / 0.05)) / kRate;
    b[i] = std::sin(phase) * std::exp(-t / 0.22) + 0.3 * lp.process(rng.bipolar()) * std::exp(-t / 0.02);
  }
  return instrument("tom", oneShot("tom", reverb(b, 0.8, 0.25, 0.5, 5)));
}

XmInstrument makeClank() {
  Rng rng(19);
  Buffer b(framesOf(0.35));
  const double hz = midiHz(72);
  double pc = 0, pm = 0;
  Biquad hp = Biquad::highpass(400, 0.7);
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = i / kRate;
    pm += 2 * kPi * hz * 1.414 / kRate;
    pc += 2 * kPi * hz / kRate;
    // FM index falls from 3.6 to 0.4, so the inharmonic 1.414 modulator fades into a purer tone.
    const double index = 3.2 * std::exp(-t / 0.045) + 0.4;
    b[i] = hp.process(std::sin(pc + index * std::sin(pm)) * std::exp(-t / 0.07) +
                      0.25 * rng.bipolar() * std::exp(-t / 0.006));
  }
  XmSample s = oneShot("clank", b);
  // Replaces the kRate tuning set by oneShot, so the clank plays pitched at hz on C-4.
  tuneSample(s, middleCRate(hz));
  return instrument("clank", std::move(s));
}

XmInstrument makeSubBass() {
  // Six cycles in a 4096-frame loop; only harmonics 1 to 3 get nonzero gains, 1, 0.22 and 0.07.
  const uint32_t period = 4096, cycles = 6;
  Buffer b = additive(period, period, {{cycles, 1.0}},
                      [](int h, double, double) { return h == 1 ? 1.0 : h == 2 ? 0.22 : h == 3 ? 0.07 : 0.0; }, 400, 21);
  XmInstrument in = instrument("sub bass", looped("sub bass", b, 0, period, cycles * kRate / period));
  in.volumeEnvelope = sustainEnvelope(0.03, 0, 64);
  in.fadeout = fadeoutFor(0.25);
  return in;
}

XmInstrument makeBass() {
  const uint32_t period = 8192, cycles = 12;
  // The first 0.5 s plays once and the last period frames loop.
  const size_t attack = framesOf(0.5);
  Buffer b = additive(attack + period, period, {{cycles, 1.0}},
                      [](int h, double hz, double t) {
                        // Cutoff falls from 2980 Hz toward about 385 Hz; t is capped at 0.5, the
                        // attack's length, so the loop region has one fixed cutoff.
                        const double cutoff = 380 + 2600 * std::exp(-std::min(t, 0.5) / 0.08);
                        return lowpassGain(hz, cutoff, 2) / h;
                      },
                      6000, 22);
  XmInstrument in = instrument("bass", looped("bass", b, attack, period, cycles * kRate / period));
  in.volumeEnvelope = sustainEnvelope(0.01, 0.5, 46);
  in.fadeout = fadeoutFor(0.18);
  return in;
}

XmInstrument makeReese() {
  const uint32_t period = 65536;
  // The first two voices differ by one cycle per loop, so they beat once per loop; the tuning uses
  // 97.5, halfway between them.
  Buffer b = additive(period, period, {{97, 1.0}, {98, 0.9}, {49, 0.5, true}},
                      [](int h, double hz, double) { return lowpassGain(hz, 1100, 2) / h; }, 5000, 23);
  XmInstrument in = instrument("reese", looped("reese", b, 0, period, 97.5 * kRate / period));
  in.volumeEnvelope = sustainEnvelope(0.01, 0.3, 54);
  in.fadeout = fadeoutFor(0.15);
  return in;
}

XmInstrument makePad() {
  const uint32_t period = 65536;
  // Voices clustered from 191 to 197 cycles around 194 give a slow chorus-like beating.
  std::vector<Partials> voices = {{191, 0.55}, {193, 0.8}, {194, 1.0}, {195, 0.8}, {197, 0.55}, {97, 0.35}};
  Buffer b = additive(period, period, voices,
                      [](int h, double hz, double) {
                        // Harmonics below 90 Hz are halved.
                        return lowpassGain(hz, 1900, 2) / h * (hz < 90 ? 0.5 : 1.0);
                      },
                      7000, 24);
  XmInstrument in = instrument("pad", looped("pad", b, 0, period, 194 * kRate / period));
  in.volumeEnvelope = sustainEnvelope(0.7, 0.8, 52);
  in.fadeout = fadeoutFor(1.4);
  return in;
}

XmInstrument makeChoir() {
  const uint32_t period = 65536;
  std::vector<Partials> voices = {{192, 0.8}, {194, 1.0}, {196, 0.8}};
  // Vowel formants of an open "ah", with a gentle tilt.
  auto formant = [](double hz) {
    // Gaussian peaks at 700, 1150 and 2700 Hz over a floor of 0.04; at 700 Hz the gain is about
    // 1.04.
    const double peaks[3][3] = {{700, 110, 1.0}, {1150, 140, 0.55}, {2700, 260, 0.25}};
    double g = 0.04;
    for (const auto& p : peaks) g += p[2] * std::exp(-0.5 * std::pow((hz - p[0]) / p[1], 2));
    return g;
  };
  Buffer b = additive(period, period, voices,
                      [&](int h, double hz, double) { return formant(hz) / std::pow(h, 0.3); }, 6000, 25);
  XmInstrument in = instrument("choir", looped("choir", b, 0, period, 194 * kRate / period));
  in.volumeEnvelope = sustainEnvelope(1.6, 0, 64);
  in.fadeout = fadeoutFor(2.5);
  return in;
}

XmInstrument makeLead() {
  const uint32_t period = 32768;
  std::vector<Partials> voices = {{193, 0.55}, {194, 1.0}, {195, 0.55}, {97, 0.4, true}};
  Buffer b = additive(period, period, voices,
                      [](int h, double hz, double) { return lowpassGain(hz, 3000, 2) / h; }, 10000, 26);
  XmInstrument in = instrument("lead", looped("lead", b, 0, period, 194 * kRate / period));
  in.volumeEnvelope = sustainEnvelope(0.02, 0.35, 50);
  in.fadeout = fadeoutFor(0.9);
  in.vibratoType = 0;
  in.vibratoSweep = 60;
  in.vibratoDepth = 3;
  in.vibratoRate = 10;
  return in;
}

XmInstrument makePluck() {
  const uint32_t period = 65536;
  // Not looped: 0.9 s of two voices at 389 and 390 cycles per 65536 frames.
  Buffer b = additive(framesOf(0.9), period, {{389, 1.0}, {390, 0.7}},
                      [](int h, double hz, double t) {
                        // Cutoff falls from 5550 Hz toward 350 Hz in about 70 ms, while the level
                        // decays over 0.32 s.
                        const double cutoff = 350 + 5200 * std::exp(-t / 0.07);
                        return lowpassGain(hz, cutoff, 2) / h * std::exp(-t / 0.32);
                      },
                      9000, 27);
  XmSample s = oneShot("pluck", b);
  tuneSample(s, middleCRate(389.4 * kRate / period));
  XmInstrument in = instrument("pluck", std::move(s));
  in.volumeEnvelope = sustainEnvelope(0.005, 0, 64);
  in.fadeout = fadeoutFor(0.25);
  return in;
}

// Two-operator FM voice: carrier at hz, modulator at ratio * hz.
Buffer fm(double seconds, double hz, double ratio, const std::function<double(double)>& index,
          const std::function<double(double)>& env) {
  Buffer b(framesOf(seconds));
  double pc = 0, pm = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = i / kRate;
    // Frames are written before the phases advance, so the first frame is sin(0) * env(0) = 0.
    b[i] = std::sin(pc + index(t) * std::sin(pm)) * env(t);
    pc += 2 * kPi * hz / kRate;
    pm += 2 * kPi * hz * ratio / kRate;
  }
  return b;
}

XmInstrument makeBell() {
  const double hz = midiHz(72);
  // A 3.5 modulator ratio gives inharmonic bell partials; the second operator adds an octave at
  // 0.3 level.
  Buffer a = fm(2.8, hz, 3.5, [](double t) { return 0.3 + 2.0 * std::exp(-t / 0.25); },
                [](double t) { return std::min(1.0, t / 0.001) * std::exp(-t / 0.9); });
  Buffer c = fm(2.8, hz * 2, 1.0, [](double t) { return 1.2 * std::exp(-t / 0.1); },
                [](double t) { return 0.3 * std::min(1.0, t / 0.001) * std::exp(-t / 0.35); });
  for (size_t i = 0; i < a.size(); ++i) a[i] += c[i];
  XmSample s = oneShot("bell", a);
  tuneSample(s, middleCRate(hz));
  XmInstrument in = instrument("bell", std::move(s));
  in.volumeEnvelope = sustainEnvelope(0.005, 0, 64);
  in.fadeout = fadeoutFor(0.8);
  return in;
}

XmInstrument makePiano() {
  const double hz = midiHz(60);
  // Three operators summed: the ratio-1 body, a brief ratio-14 tine and an octave above.
  Buffer body = fm(3.2, hz, 1.0, [](double t) { return 0.25 + 1.5 * std::exp(-t / 0.3); },
                   [](double t) { return std::min(1.0, t / 0.002) * (0.6 * std::exp(-t / 0.45) + 0.4 * std::exp(-t / 2.2)); });
  Buffer tine = fm(3.2, hz, 14.0, [](double t) { return 1.0 * std::exp(-t / 0.02); },
                   [](double t) { return 0.22 * std::min(1.0, t / 0.001) * std::exp(-t / 0.08); });
  Buffer octave = fm(3.2, hz * 2, 1.0, [](double t) { return 0.8 * std::exp(-t / 0.2); },
                     [](double t) { return 0.18 * std::min(1.0, t / 0.002) * std::exp(-t / 0.6); });
  for (size_t i = 0; i < body.size(); ++i) body[i] += tine[i] + octave[i];
  XmSample s = oneShot("electric piano", body);
  tuneSample(s, middleCRate(hz));
  XmInstrument in = instrument("electric piano", std::move(s));
  in.volumeEnvelope = sustainEnvelope(0.005, 0, 64);
  in.fadeout = fadeoutFor(0.5);
  return in;
}

// Band-passed noise whose centre glides from `fromHz` to `toHz`.
Buffer sweptNoise(double seconds, double fromHz, double toHz, double q, const std::function<double(double)>& env,
                  uint32_t seed) {
  Rng rng(seed);
  Buffer b(framesOf(seconds));
  Biquad f = Biquad::bandpass(fromHz, q);
  for (size_t i = 0; i < b.size(); ++i) {
    // x is the position in the buffer from 0 to 1, and env takes x rather than seconds.
    const double x = double(i) / double(b.size());
    if (i % 32 == 0) {
      // Exponential glide, retuned every 32 frames: for 350 to 9000 Hz the centre is about 1775 Hz
      // at x = 0.5.
      f.retune(Biquad::bandpass(fromHz * std::pow(toHz / fromHz, x), q));
    }
    b[i] = f.process(rng.bipolar()) * env(x);
  }
  return b;
}

XmInstrument makeRiser() {
  // Envelope x*x*(0.2 + 0.8x) rises from 0 to 1 at the end.
  Buffer b = sweptNoise(kRiserSeconds, 350, 9000, 2.5, [](double x) { return x * x * (0.2 + 0.8 * x); }, 31);
  double phase = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const double x = double(i) / double(b.size());
    // A sine glides from 120 to 1440 Hz, faded in by x cubed.
    phase += 2 * kPi * (120 * std::pow(12.0, x)) / kRate;
    b[i] += 0.12 * std::sin(phase) * x * x * x;
  }
  return instrument("riser", oneShot("riser", b));
}

XmInstrument makeImpact() {
  Rng rng(32);
  Buffer b(framesOf(2.0));
  Biquad lp = Biquad::lowpass(2200, 0.7);
  double phase = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const double t = i / kRate;
    // Pitch falls from 106 Hz to 36 Hz.
    phase += 2 * kPi * (36 + 70 * std::exp(-t / 0.07)) / kRate;
    b[i] = std::tanh(1.5 * std::sin(phase) * std::exp(-t / 0.8)) + 0.5 * lp.process(rng.bipolar()) * std::exp(-t / 0.12);
  }
  return instrument("impact", oneShot("impact", reverb(b, 2.4, 0.55, 0.5, 6)));
}

XmInstrument makeSweep() {
  Buffer b = sweptNoise(2.2, 7000, 250, 1.6,
                        [](double x) { return std::sin(kPi * std::pow(x, 0.6)) * (1 - 0.3 * x); }, 33);
  return instrument("sweep", oneShot("sweep", b));
}

}  // namespace

// Push order must match the enum, since index i holds instrument i + 1.
std::vector<XmInstrument> makeInstruments() {
  std::vector<XmInstrument> all;
  all.push_back(makeKick());
  all.push_back(makeSnare());
  all.push_back(makeClap());
  all.push_back(makeHat(false));
  all.push_back(makeHat(true));
  all.push_back(makeShaker());
  all.push_back(makeCrash());
  all.push_back(makeReverseCymbal());
  all.push_back(makeTom());
  all.push_back(makeClank());
  all.push_back(makeSubBass());
  all.push_back(makeBass());
  all.push_back(makeReese());
  all.push_back(makePad());
  all.push_back(makeChoir());
  all.push_back(makeLead());
  all.push_back(makePluck());
  all.push_back(makeBell());
  all.push_back(makePiano());
  all.push_back(makeRiser());
  all.push_back(makeImpact());
  all.push_back(makeSweep());
  return all;
}

}  // namespace musicgen
