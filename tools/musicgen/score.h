// A whole song as one long grid of rows, written by small helpers for notes,
// drum strings, melodies, chords and echoes, then cut into 96-row patterns.
#pragma once

#include <string>
#include <vector>

#include "tools/musicgen/xm.h"

namespace musicgen {

class Score {
 public:
  Score(int orders, int channels, int rowsPerOrder);

  int rows() const { return orders_ * rowsPerOrder_; }
  int channels() const { return channels_; }

  // Cell at an absolute row (order * rowsPerOrder + row); null outside.
  XmCell* at(int row, int channel);

  // midi: MIDI note number (60 = middle C = XM C-4); volume 0..64, or -1
  // for the sample's own volume.
  void note(int row, int channel, int midi, int instrument, int volume = -1);
  void off(int row, int channel);
  void volume(int row, int channel, int volume);
  void effect(int row, int channel, int effect, int param);

  // Drum hits, one character per step: 'X' accent, 'x' normal, 'o' ghost,
  // '.' nothing; '|' and spaces are ignored.
  void hits(int row, int channel, int instrument, const std::string& pattern, int volume, int stepRows = 3);

  // A melody, one token per step: a note name ("C#5", "Bb4"), "-" holds,
  // "." releases (key off) a sounding note and is silent after; a note may
  // end in '!' (louder) or '?' (softer). Returns the row after the last step.
  int melody(int row, int channel, int instrument, const std::string& tokens, int volume, int stepRows = 3,
             int swingRows = 0);

  // Copies the notes and releases of [from, to) on `source` to `target`,
  // `delay` rows later, scaled in volume, transposed by `transpose`, played
  // on `instrument` (0 keeps the source's).
  void echo(int source, int target, int from, int to, int delay, double scale, int transpose = 0,
            int instrument = 0);

  // Sets panning (effect 8xx) on every note of a channel in [from, to) whose
  // effect column is free.
  void pan(int channel, int from, int to, int panning);

  // Multiplies every volume set on a channel (a fader); notes that play at
  // the sample's own volume get an explicit one.
  void fader(int channel, double gain);

  // Patterns of rowsPerOrder rows, one per order, in order.
  std::vector<XmPattern> patterns() const;

 private:
  int orders_, channels_, rowsPerOrder_;
  std::vector<XmCell> cells_;
};

// MIDI number of a note name such as "C4", "F#3", "Bb2" (C4 = 60); -1 if the
// text is not a note.
int noteNumber(const std::string& name);

// Volume column byte for a volume 0..64.
inline uint8_t volumeByte(int v) { return uint8_t(0x10 + (v < 0 ? 0 : v > 64 ? 64 : v)); }

// XM effect numbers.
enum XmEffect : int {
  kFxPanning = 0x08,
  kFxSpeed = 0x0F,  // below 32 ticks a row, from 32 up beats a minute
  kFxGlobalVolume = 0x10,
};

}  // namespace musicgen
