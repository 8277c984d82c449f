#include "tools/musicgen/jingle.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "tools/musicgen/instruments.h"
#include "tools/musicgen/score.h"
#include "tools/musicgen/synth.h"

namespace musicgen {

namespace {

// A tiny sampler writing into a circular buffer at 44100 Hz, so the tails
// of the last notes wrap around into the start of the loop; every note is
// placed `offset` frames later than asked.
class LoopRenderer {
 public:
  LoopRenderer(size_t frames, double offset) : out_(frames, 0.0), offset_(offset) {}

  // Plays instrument `number` (1-based) at MIDI note `midi` from `start`
  // (frames) for `length` frames, then releases over `release` frames.
  void play(const std::vector<XmInstrument>& instruments, int number, int midi, double start, double length,
            double release, double gain, double attack = 0.003) {
    const XmSample& s = instruments[size_t(number - 1)].samples[0];
    const double note = midi - 11 + s.relativeNote + s.finetune / 128.0;
    const double step = 8363.0 * std::pow(2.0, (note - 49) / 12.0) / kRate;
    const size_t total = size_t(length + release);
    const size_t attackFrames = size_t(std::max(1.0, attack * kRate));
    const size_t first = size_t(std::lround(start + offset_));
    double pos = 0;
    for (size_t i = 0; i < total; ++i) {
      if (s.loop != XmLoop::none && pos >= s.loopStart + s.loopLength) pos -= s.loopLength;
      const size_t p = size_t(pos);
      if (p + 1 >= s.data.size()) break;
      const double frac = pos - double(p);
      const double v = (s.data[p] * (1 - frac) + s.data[p + 1] * frac) / 32768.0;
      double env = std::min(1.0, double(i) / double(attackFrames));
      if (double(i) > length) env *= std::max(0.0, 1.0 - (double(i) - length) / release);
      out_[(first + i) % out_.size()] += v * env * gain;
      pos += step;
    }
  }

  const Buffer& output() const { return out_; }

 private:
  Buffer out_;
  double offset_;
};

// Halves the rate of a looped signal: windowed-sinc low-pass, circular.
Buffer decimateLoop(const Buffer& in) {
  const int taps = 32;
  std::vector<double> h(2 * taps + 1);
  double sum = 0;
  for (int k = -taps; k <= taps; ++k) {
    const double x = k * 0.36;  // cut-off 0.18 of the input rate: 7.9 kHz
    const double sinc = k == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    const double window = 0.42 + 0.5 * std::cos(kPi * k / (taps + 1)) + 0.08 * std::cos(2 * kPi * k / (taps + 1));
    h[size_t(k + taps)] = sinc * window;
    sum += h[size_t(k + taps)];
  }
  for (double& v : h) v /= sum;
  const size_t n = in.size();
  Buffer out(n / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    double acc = 0;
    for (int k = -taps; k <= taps; ++k) acc += h[size_t(k + taps)] * in[(2 * i + size_t(long(n) + k)) % n];
    out[i] = acc;
  }
  return out;
}

}  // namespace

std::vector<int16_t> renderJingle(const std::vector<XmInstrument>& instruments) {
  const size_t frames = size_t(kJingleFrames) * 2;  // rendered at twice the output rate
  const double bar = double(frames) / 4.0, sixteenth = bar / 16.0;
  // Everything starts half a sixteenth in, so the seam falls on held notes
  // rather than on the downbeat's attacks.
  LoopRenderer r(frames, sixteenth / 2);

  struct Bar {
    int root;
    int voices[4];
  };
  const Bar bars[4] = {{38, {53, 57, 60, 64}}, {34, {53, 57, 60, 62}}, {41, {53, 57, 60, 67}}, {36, {52, 55, 60, 62}}};
  for (int b = 0; b < 4; ++b) {
    const double t = b * bar;
    for (int v : bars[b].voices) r.play(instruments, kPad, v, t, bar, 0.35 * bar, 0.09, 0.15);
    r.play(instruments, kSubBass, bars[b].root, t, bar * 0.95, 0.05 * bar, 0.22, 0.01);
    // Plucked eighths an octave up, softly.
    for (int e = 0; e < 8; ++e) {
      static const int figure[8] = {0, 2, 1, 3, 2, 1, 3, 2};
      r.play(instruments, kPluck, bars[b].voices[figure[e]] + 12, t + e * 2 * sixteenth, 2 * sixteenth, 2 * sixteenth,
             e % 2 ? 0.06 : 0.08);
    }
    for (int e = 0; e < 8; ++e) r.play(instruments, kShaker, 60, t + (2 * e + 1) * sixteenth, sixteenth, 1, 0.025);
  }
  // The theme's first phrase on bells, with a quiet echo a dotted eighth on.
  const char* melody =
      "D5 - - - - - E5 - F5 - - - A5 - - - G5 - - - F5 - - - D5 - - - - - - - "
      "C5 - - - - - D5 - F5 - - - G5 - A5 - G5 - - - - - - - E5 - - - D5 - C5 -";
  std::istringstream in(melody);
  std::string token;
  std::vector<std::pair<int, int>> notes;  // step, midi
  for (int step = 0; in >> token; ++step)
    if (token != "-") notes.push_back({step, noteNumber(token)});
  for (size_t i = 0; i < notes.size(); ++i) {
    const int next = i + 1 < notes.size() ? notes[i + 1].first : 64 + notes[0].first;
    const double start = notes[i].first * sixteenth, length = (next - notes[i].first) * sixteenth;
    r.play(instruments, kBell, notes[i].second, start, length, 4 * sixteenth, 0.30);
    r.play(instruments, kBell, notes[i].second, start + 3 * sixteenth, length, 4 * sixteenth, 0.08);
  }

  const Buffer half = decimateLoop(r.output());
  return toPcm16(half, 0.7);  // -3 dBFS
}

std::vector<uint8_t> makeJingleWav(const std::vector<XmInstrument>& instruments) {
  return msAdpcmWav(renderJingle(instruments), kJingleRate);
}

}  // namespace musicgen
