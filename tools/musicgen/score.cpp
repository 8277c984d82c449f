/*
 * Builds a song in one flat grid of XM cells, addressed by absolute row and channel, and finally
 * slices it into one pattern per order. The string helpers parse drum steps and note tokens into
 * writes through note() and off(), and every access goes through at(), which returns null for any
 * row or channel outside the grid, so writes there are silently dropped. echo, pan and fader read
 * back what earlier calls placed, so they only see notes already written. Note names become MIDI
 * numbers in noteNumber and XM note numbers in xmNote, which throws outside the XM range.
 */
#include "tools/musicgen/score.h"

#include <cctype>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace musicgen {

namespace {

// In the XM note column, 97 means key off rather than a pitch.
constexpr uint8_t kKeyOffNote = 97;

// Valid MIDI input is 12 to 107; for example MIDI 12 gives XM note 1 and MIDI 108 throws.
uint8_t xmNote(int midi) {
  const int n = midi - 11;  // MIDI 60 (middle C) is XM note 49, C-4
  if (n < 1 || n > 96) throw std::runtime_error("note outside the XM range: " + std::to_string(midi));
  return uint8_t(n);
}

}  // namespace

int noteNumber(const std::string& name) {
  // Semitones above C for the letters A to G, indexed by letter minus 'A'.
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2) return -1;
  const char letter = char(std::toupper(static_cast<unsigned char>(name[0])));
  if (letter < 'A' || letter > 'G') return -1;
  int n = base[letter - 'A'];
  size_t i = 1;
  while (i < name.size() && (name[i] == '#' || name[i] == 'b')) n += name[i++] == '#' ? 1 : -1;
  if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
  const int octave = name[i] - '0';
  if (i + 1 != name.size()) return -1;
  return 12 * (octave + 1) + n;
}

// Cell (absolute row, channel) lives at row * channels + channel, which patterns() relies on when
// slicing.
Score::Score(int orders, int channels, int rowsPerOrder)
    : orders_(orders), channels_(channels), rowsPerOrder_(rowsPerOrder),
      cells_(size_t(orders) * size_t(rowsPerOrder) * size_t(channels)) {}

XmCell* Score::at(int row, int channel) {
  if (row < 0 || row >= rows() || channel < 0 || channel >= channels_) return nullptr;
  return &cells_[size_t(row) * size_t(channels_) + size_t(channel)];
}

void Score::note(int row, int channel, int midi, int instrument, int vol) {
  XmCell* c = at(row, channel);
  if (!c) return;
  c->note = xmNote(midi);
  c->instrument = uint8_t(instrument);
  // A negative volume leaves the volume column at 0, meaning no volume is set, so the sample plays
  // at its own volume.
  c->vol = vol < 0 ? 0 : volumeByte(vol);
}

void Score::off(int row, int channel) {
  XmCell* c = at(row, channel);
  // A cell that already holds a note keeps it, since that note replaces the old one anyway.
  if (!c || c->note) return;  // a new note already ends the old one
  c->note = kKeyOffNote;
  c->instrument = 0;
}

void Score::volume(int row, int channel, int vol) {
  if (XmCell* c = at(row, channel)) c->vol = volumeByte(vol);
}

void Score::effect(int row, int channel, int fx, int param) {
  if (XmCell* c = at(row, channel)) {
    c->effect = uint8_t(fx);
    c->param = uint8_t(param);
  }
}

// Only step characters advance the row, so '|' and spaces are free layout; with vol 40, 'X' plays
// at 50 (capped at 64) and 'o' at 18.
void Score::hits(int row, int channel, int instrument, const std::string& pattern, int vol, int stepRows) {
  int step = 0;
  for (char ch : pattern) {
    if (ch == '|' || ch == ' ') continue;
    const int r = row + step * stepRows;
    ++step;
    switch (ch) {
      case 'X': note(r, channel, 60, instrument, std::min(64, vol + vol / 4)); break;
      case 'x': note(r, channel, 60, instrument, vol); break;
      case 'o': note(r, channel, 60, instrument, vol * 45 / 100); break;
      case '.': break;
      default: throw std::runtime_error(std::string("bad drum step '") + ch + "'");
    }
  }
}

int Score::melody(int row, int channel, int instrument, const std::string& tokens, int vol, int stepRows,
                  int swingRows) {
  std::istringstream in(tokens);
  std::string t;
  int step = 0;
  bool sounding = false;
  while (in >> t) {
    if (t == "|") continue;
    // Odd steps are delayed by swingRows; with 3 rows a step and a swing of 1, step 1 lands on row
    // + 4 and step 2 on row + 6.
    const int r = row + step * stepRows + (step % 2 ? swingRows : 0);
    ++step;
    if (t == "-") continue;
    if (t == ".") {
      // A run of dots writes a single key off, because sounding is cleared after the first one.
      if (sounding) off(r, channel);
      sounding = false;
      continue;
    }
    int v = vol;
    if (t.back() == '!') {
      v = std::min(64, vol + vol / 5);
      t.pop_back();
    } else if (t.back() == '?') {
      v = vol * 65 / 100;
      t.pop_back();
    }
    const int n = noteNumber(t);
    if (n < 0) throw std::runtime_error("bad melody token '" + t + "'");
    note(r, channel, n, instrument, v);
    sounding = true;
  }
  // Holds and releases count as steps, and swing is not added, so the next phrase can start
  // exactly at the returned row.
  return row + step * stepRows;
}

void Score::echo(int source, int target, int from, int to, int delay, double scale, int transpose,
                 int instrument) {
  for (int r = from; r < to; ++r) {
    XmCell* s = at(r, source);
    XmCell* d = at(r + delay, target);
    if (!s || !d || !s->note) continue;
    if (s->note == kKeyOffNote) {
      off(r + delay, target);
      continue;
    }
    // Subtracting 0x10 turns the volume byte back into 0..64, and an empty column counts as full
    // volume; for example 0x38 is 40, which becomes 16 at a scale of 0.4.
    const int v = s->vol ? s->vol - 0x10 : 64;
    d->note = uint8_t(s->note + transpose);
    d->instrument = instrument ? uint8_t(instrument) : s->instrument;
    d->vol = volumeByte(int(std::lround(v * scale)));
  }
}

void Score::pan(int channel, int from, int to, int panning) {
  for (int r = from; r < to; ++r) {
    XmCell* c = at(r, channel);
    // Only notes with an empty effect column get panning, so tempo and global-volume effects
    // written earlier stay in place.
    if (c && c->note && c->note != kKeyOffNote && !c->effect && !c->param) effect(r, channel, kFxPanning, panning);
  }
}

void Score::fader(int channel, double gain) {
  for (int r = 0; r < rows(); ++r) {
    XmCell* c = at(r, channel);
    // Bytes 0x10 to 0x50 are set-volume values; for example 0x30 (32) at a gain of 1.5 becomes 48,
    // and volumeByte clamps any result above 64.
    if (c->vol >= 0x10 && c->vol <= 0x50) {
      c->vol = volumeByte(int(std::lround((c->vol - 0x10) * gain)));
    } else if (!c->vol && c->note && c->note != kKeyOffNote) {
      c->vol = volumeByte(int(std::lround(64 * gain)));
    }
  }
}

// Order o covers absolute rows o * rowsPerOrder up to the next order, copied cell by cell.
std::vector<XmPattern> Score::patterns() const {
  std::vector<XmPattern> out;
  for (int o = 0; o < orders_; ++o) {
    XmPattern p(rowsPerOrder_, channels_);
    for (int r = 0; r < rowsPerOrder_; ++r)
      for (int c = 0; c < channels_; ++c)
        p.at(r, c) = cells_[(size_t(o) * size_t(rowsPerOrder_) + size_t(r)) * size_t(channels_) + size_t(c)];
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace musicgen
