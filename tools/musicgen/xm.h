// In-memory model of an extended (XM) tracker module and its writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace musicgen {

// One pattern cell. note: 0 none, 1..96 (1 = C-0), 97 key off.
// vol: the volume column byte (0 = empty, 0x10..0x50 = volume 0..64, ...).
struct XmCell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t vol = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
  bool empty() const { return !note && !instrument && !vol && !effect && !param; }
};

struct XmPattern {
  int rows = 0;
  int channels = 0;
  std::vector<XmCell> cells;  // row-major: cells[row * channels + channel]
  XmPattern() = default;
  XmPattern(int rowCount, int channelCount)
      : rows(rowCount), channels(channelCount), cells(size_t(rowCount) * channelCount) {}
  XmCell& at(int row, int channel) { return cells[size_t(row) * channels + channel]; }
  const XmCell& at(int row, int channel) const { return cells[size_t(row) * channels + channel]; }
};

enum class XmLoop : uint8_t { none = 0, forward = 1, pingPong = 2 };

struct XmSample {
  std::string name;
  std::vector<int16_t> data;  // always stored as 16-bit
  uint32_t loopStart = 0;     // in sample frames
  uint32_t loopLength = 0;    // in sample frames; 0 with XmLoop::none
  XmLoop loop = XmLoop::none;
  uint8_t volume = 64;
  int8_t finetune = 0;        // 1/128 semitone
  uint8_t panning = 128;
  int8_t relativeNote = 0;
};

struct XmEnvelopePoint {
  uint16_t tick;
  uint16_t value;  // 0..64
};

struct XmEnvelope {
  std::vector<XmEnvelopePoint> points;  // at most 12
  bool on = false;
  int sustain = -1;     // point index or -1
  int loopStart = -1;   // point indices or -1
  int loopEnd = -1;
};

struct XmInstrument {
  std::string name;
  std::vector<XmSample> samples;   // at most 16
  uint8_t keymap[96] = {};         // sample index for each note
  XmEnvelope volumeEnvelope;
  XmEnvelope panningEnvelope;
  uint16_t fadeout = 0;            // subtracted from 65536 every tick after key off
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct XmModule {
  std::string name;
  std::string tracker;
  int channels = 8;
  int speed = 6;
  int bpm = 125;
  int restart = 0;
  bool linearFrequencies = true;
  std::vector<uint8_t> orders;
  std::vector<XmPattern> patterns;
  std::vector<XmInstrument> instruments;
};

// Serialises the module; throws std::runtime_error on limits the format
// cannot hold (too many orders, rows, samples, envelope points...).
std::vector<uint8_t> writeXm(const XmModule& module);

}  // namespace musicgen
