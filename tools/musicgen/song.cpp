#include "tools/musicgen/song.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/musicgen/instruments.h"
#include "tools/musicgen/score.h"
#include "tools/musicgen/synth.h"

namespace musicgen {

namespace {

// Channel roles. The effect columns of two channels are kept for the whole
// song: the cymbal channel's for tempo, the effects channel's for the global
// volume.
enum Channel : int {
  chKick,
  chSnare,
  chHat,
  chPerc,
  chCymbal,
  chBass,
  chChord0,
  chChord1,
  chChord2,
  chChord3,
  chPad,
  chLead,
  chEcho,
  chArp,
  chArpEcho,
  chFx,
};
static_assert(chFx + 1 == kSongChannels, "channel roles must fill the module");

// 96 rows an order: two bars of 4/4 at 96 beats a minute, 12 rows a beat,
// 3 rows a sixteenth.
constexpr int kBar = 48;
constexpr int kStep = 3;

int at(int order, int bar = 0, int step = 0) { return order * kRows + bar * kBar + step * kStep; }

// Rows at the start of each order played one BPM slower (see build()).
constexpr int kCatchUpRows = 9;

// Global volume of the mix; fades go from and back to it.
constexpr int kMaster = 64;

struct Chord {
  int root;                 // bass note
  std::vector<int> voices;  // four upper notes, low to high
};

Chord up(const Chord& c, int semitones) {
  Chord r = c;
  r.root += semitones;
  for (int& v : r.voices) v += semitones;
  return r;
}

// The piece is in D minor; the climax moves up a tone.
const Chord Dm9{38, {53, 57, 60, 64}};
const Chord Bbmaj9{34, {53, 57, 60, 62}};
const Chord Fadd9{41, {53, 57, 60, 67}};
const Chord Cadd9{36, {52, 55, 60, 62}};
const Chord Gm9{31, {53, 58, 62, 69}};
const Chord A7sus{33, {55, 62, 64, 69}};
const Chord A7{33, {55, 61, 64, 69}};
const Chord Am7{33, {55, 60, 64, 69}};
const Chord Ebmaj9{39, {55, 58, 62, 65}};
const Chord Cm9{36, {58, 63, 67, 74}};
const Chord D7{38, {54, 57, 60, 66}};
const Chord Dmaj9{38, {54, 57, 62, 64}};

// The main theme: eight bars over Dm9 Bb F C Dm9 Bb Gm9 A7.
const char* const kTheme[8] = {
    "D5 - - - - - E5 - F5 - - - A5 - - -",   "G5 - - - F5 - - - D5 - - - - - . .",
    "C5 - - - - - D5 - F5 - - - G5 - A5 -",  "G5 - - - - - - - E5 - - - D5 - C5 -",
    "D5 - - - - - E5 - F5 - - - A5 - - -",   "D6 - - - C6 - - - A5 - - - F5 - - -",
    "G5 - - - A5 - - - Bb5 - - - A5 - G5 -", "A5 - - - - - - - E5 - - - C#5 - - -",
};

// Transposes every note of a melody string.
std::string transposed(const std::string& line, int semitones) {
  static const char* names[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
  std::string out, token;
  auto flush = [&] {
    if (token.empty()) return;
    std::string suffix;
    std::string t = token;
    if (t.back() == '!' || t.back() == '?') {
      suffix = t.substr(t.size() - 1);
      t.pop_back();
    }
    const int n = noteNumber(t);
    if (n >= 0) {
      const int m = n + semitones;
      t = std::string(names[m % 12]) + std::to_string(m / 12 - 1);
    }
    out += t + suffix + " ";
    token.clear();
  };
  for (char c : line) {
    if (c == ' ') {
      flush();
    } else {
      token += c;
    }
  }
  flush();
  return out;
}

class Song {
 public:
  Song() : s_(kSongOrders, kSongChannels, kRows) {}
  XmModule build();

 private:
  Score s_;

  void intro();
  void flicker();
  void fogCross();
  void gears();
  void knot();
  void tunnel();
  void sparkles();
  void climax();
  void helix();
  void credits();
  void mixdown();

  // Sustained chords on the four chord channels, one chord per `rows`;
  // notes common to two chords are held, not struck again. Released at the
  // end unless `hold`.
  void pads(int row, const std::vector<Chord>& chords, int rows, int instrument, int vol, bool hold = false);
  // Struck chords: 'x' strikes all voices, '.' releases, '-' holds.
  void comp(int row, const Chord& c, const std::string& rhythm, int instrument, int vol, int swing = 0);
  // Bass: one chord a bar, 'R' root, 'O' octave up, 'F' fifth, 'L' octave
  // down, '-' hold, '.' release.
  void bass(int row, const std::vector<Chord>& bars, const std::string& pattern, int instrument, int vol,
            int swing = 0);
  // Arpeggio over the chord of each bar: digits index the chord's voices
  // (4 and up climb an octave), '-' holds, '.' rests.
  void arp(int row, int channel, int instrument, const std::vector<Chord>& bars, const std::string& figure,
           int vol, int transpose = 0, int swing = 0);
  // Hats: 'x' closed, 'X' accented, 'o' ghost, 'O' open, 's' shaker.
  void hats(int row, const std::string& pattern, int vol, int swing = 0);
  void theme(int row, int firstBar, int bars, int vol, int transpose = 0);
  void fx(int row, int instrument, int vol) { s_.note(row, chFx, 60, instrument, vol); }
  void crash(int row, int vol = 44) { s_.note(row, chCymbal, 60, kCrash, vol); }
  // Reverse cymbal ending on `row`.
  void reverseInto(int row, int vol = 40) {
    s_.note(row - int(std::lround(kReverseCymbalSeconds / (kSpeed * kTickSeconds))), chCymbal, 60, kReverseCymbal, vol);
  }
  void riserInto(int row, int vol = 40) {
    s_.note(row - int(std::lround(kRiserSeconds / (kSpeed * kTickSeconds))), chFx, 60, kRiser, vol);
  }
  void releaseAll(int row, std::initializer_list<int> channels) {
    for (int c : channels) s_.off(row, c);
  }
  // Global volume from `from` to `to` over [row, end), eased.
  void fade(int row, int end, int from, int to);
};

void Song::pads(int row, const std::vector<Chord>& chords, int rows, int instrument, int vol, bool hold) {
  std::vector<int> current(4, -1);
  int r = row;
  for (const Chord& c : chords) {
    std::vector<int> next(4, -1);
    std::vector<bool> placed(c.voices.size(), false);
    for (int ch = 0; ch < 4; ++ch) {
      for (size_t v = 0; v < c.voices.size(); ++v) {
        if (!placed[v] && current[size_t(ch)] == c.voices[v]) {
          next[size_t(ch)] = c.voices[v];
          placed[v] = true;
          break;
        }
      }
    }
    for (size_t v = 0; v < c.voices.size(); ++v) {
      if (placed[v]) continue;
      int best = -1, bestDistance = 1 << 20;
      for (int ch = 0; ch < 4; ++ch) {
        if (next[size_t(ch)] >= 0) continue;
        const int d = current[size_t(ch)] < 0 ? 1000 + ch : std::abs(current[size_t(ch)] - c.voices[v]);
        if (d < bestDistance) {
          bestDistance = d;
          best = ch;
        }
      }
      next[size_t(best)] = c.voices[v];
      s_.note(r, chChord0 + best, c.voices[v], instrument, vol);
    }
    for (int ch = 0; ch < 4; ++ch)
      if (next[size_t(ch)] < 0 && current[size_t(ch)] >= 0) s_.off(r, chChord0 + ch);
    current = next;
    r += rows;
  }
  if (!hold)
    for (int ch = 0; ch < 4; ++ch)
      if (current[size_t(ch)] >= 0) s_.off(r, chChord0 + ch);
}

void Song::comp(int row, const Chord& c, const std::string& rhythm, int instrument, int vol, int swing) {
  int step = 0;
  for (char ch : rhythm) {
    if (ch == ' ' || ch == '|') continue;
    const int r = row + step * kStep + (step % 2 ? swing : 0);
    ++step;
    for (size_t v = 0; v < c.voices.size(); ++v) {
      if (ch == 'x') s_.note(r, chChord0 + int(v), c.voices[v], instrument, vol);
      if (ch == 'o') s_.note(r, chChord0 + int(v), c.voices[v], instrument, vol * 6 / 10);
      if (ch == '.') s_.off(r, chChord0 + int(v));
    }
  }
}

void Song::bass(int row, const std::vector<Chord>& bars, const std::string& pattern, int instrument, int vol,
                int swing) {
  for (size_t b = 0; b < bars.size(); ++b) {
    int step = 0;
    for (char ch : pattern) {
      if (ch == ' ' || ch == '|') continue;
      const int r = row + int(b) * kBar + step * kStep + (step % 2 ? swing : 0);
      ++step;
      const int root = bars[b].root;
      switch (ch) {
        case 'R': s_.note(r, chBass, root, instrument, vol); break;
        case 'O': s_.note(r, chBass, root + 12, instrument, vol * 85 / 100); break;
        case 'F': s_.note(r, chBass, root + 7, instrument, vol * 90 / 100); break;
        case 'L': s_.note(r, chBass, root - 12, instrument, vol); break;
        case '.': s_.off(r, chBass); break;
        default: break;
      }
    }
  }
}

void Song::arp(int row, int channel, int instrument, const std::vector<Chord>& bars, const std::string& figure,
               int vol, int transpose, int swing) {
  for (size_t b = 0; b < bars.size(); ++b) {
    const std::vector<int>& v = bars[b].voices;
    int step = 0;
    for (char ch : figure) {
      if (ch == ' ' || ch == '|') continue;
      const int r = row + int(b) * kBar + step * kStep + (step % 2 ? swing : 0);
      ++step;
      if (ch >= '0' && ch <= '9') {
        const int k = ch - '0';
        const int n = v[size_t(k) % v.size()] + 12 * (k / int(v.size())) + transpose;
        // Accent the first of every beat a little.
        s_.note(r, channel, n, instrument, (step - 1) % 4 == 0 ? vol : vol * 85 / 100);
      } else if (ch == '.') {
        s_.off(r, channel);
      }
    }
  }
}

void Song::hats(int row, const std::string& pattern, int vol, int swing) {
  int step = 0;
  for (char ch : pattern) {
    if (ch == ' ' || ch == '|') continue;
    const int r = row + step * kStep + (step % 2 ? swing : 0);
    ++step;
    switch (ch) {
      case 'x': s_.note(r, chHat, 60, kHatClosed, vol); break;
      case 'X': s_.note(r, chHat, 60, kHatClosed, std::min(64, vol * 13 / 10)); break;
      case 'o': s_.note(r, chHat, 60, kHatClosed, vol * 55 / 100); break;
      case 'O': s_.note(r, chHat, 60, kHatOpen, vol * 9 / 10); break;
      case 's': s_.note(r, chHat, 60, kShaker, vol); break;
      default: break;
    }
  }
}

void Song::theme(int row, int firstBar, int bars, int vol, int transpose) {
  for (int b = 0; b < bars; ++b)
    s_.melody(row + b * kBar, chLead, kLead, transposed(kTheme[(firstBar + b) % 8], transpose), vol);
}

void Song::fade(int row, int end, int from, int to) {
  for (int r = row; r < end; r += 2) {
    const double x = double(r - row) / double(end - row);
    const double eased = 1 - (1 - x) * (1 - x);  // quick at first, gentle at the tail
    const double level = from + (to - from) * eased;
    s_.effect(r, chFx, kFxGlobalVolume, int(std::lround(level)));
  }
  s_.effect(end, chFx, kFxGlobalVolume, to);
}

// Orders 0-5: the breathing swarm. Pads and a choir swell out of silence,
// bells hint at the theme, a heartbeat kick and a riser lead into the flash.
void Song::intro() {
  const std::vector<Chord> chords = {Dm9, Bbmaj9, Dm9, Bbmaj9, Gm9};
  pads(at(0), chords, kRows, kPad, 20, true);
  pads(at(5), {A7sus, A7}, kBar, kPad, 20, true);
  s_.melody(at(0), chPad, kChoir, "A4 - | F4 - | A4 - | D5 - | D5 - | E5 C#5", 26, kBar);
  const int subRoots[6] = {38, 34, 38, 34, 31, 33};
  for (int o = 0; o < 6; ++o) s_.note(at(o), chBass, subRoots[o], kSubBass, 20 + 4 * o);

  // Order 1: falling bell drops; orders 2-3: the theme's first phrase.
  arp(at(1), chArp, kBell, {Bbmaj9, Bbmaj9}, "7...5...3.....2.", 22, 12);
  s_.melody(at(2), chArp, kBell, std::string(kTheme[0]) + " " + kTheme[1], 26);
  s_.melody(at(3), chArp, kBell, std::string(kTheme[2]) + " " + kTheme[3], 26);
  s_.echo(chArp, chArpEcho, at(1), at(4), 9, 0.45);

  // Order 3 (the second picture): a shaker; order 4: heartbeat and plucks.
  for (int b = 0; b < 6; ++b) hats(at(3) + b * kBar, "s.o.s.o.s.o.s.oo", 16 + 2 * b);
  for (int b = 0; b < 4; ++b) s_.hits(at(4) + b * kBar, chKick, kKick, "X.........x.....", 40 + 4 * b);
  arp(at(4), chArp, kPluck, {Gm9, Gm9}, "0123212301232123", 20);
  arp(at(5), chArp, kPluck, {A7sus, A7}, "0123212301232123", 24);
  s_.echo(chArp, chArpEcho, at(4), at(6), 9, 0.4);
  bass(at(4), {Gm9, Gm9, A7sus, A7}, "R.R.R.R.R.R.R.RO", kBass, 28);

  // Order 5 (fade to white): riser and snare roll into the flash.
  riserInto(at(6), 34);
  s_.hits(at(5), chSnare, kSnare, "........x.......", 26);
  s_.hits(at(5, 1), chSnare, kSnare, "x...x...x.x.xxxx", 30);
  for (int i = 0; i < 4; ++i) s_.volume(at(5, 1, 12 + i), chSnare, 34 + 7 * i);
  reverseInto(at(6), 36);
}

// Orders 6-11: the flickering blob. A broken beat, tresillo bass and plucks;
// at order 10 row 33 everything stops on one hit and the screen goes dark.
void Song::flicker() {
  crash(at(6), 46);
  fx(at(6), kImpact, 44);
  const std::vector<Chord> bars = {Dm9, Bbmaj9, Fadd9, Cadd9, Dm9, Bbmaj9, Gm9, A7, Dm9, Dm9};
  pads(at(6), bars, kBar, kPad, 15, true);
  s_.melody(at(6), chPad, kChoir, "A4 - F4 - | A4 - G4 - | A4 - F4 - | Bb4 - A4 - | A4 -", 18, kBar / 2);
  bass(at(6), bars, "R--R--R-R--R--O-", kBass, 46);
  arp(at(6), chArp, kPluck, bars, "0213021313241324", 26, 12);
  s_.echo(chArp, chArpEcho, at(6), at(10, 0, 11), 9, 0.4);
  for (int b = 0; b < 10; ++b) {
    const int r = at(6) + b * kBar;
    const bool second = b % 2 == 1;
    s_.hits(r, chKick, kKick, second ? "X.....x..x..x..." : "X.....x...x.....", 52);
    s_.hits(r, chSnare, kSnare, second ? "....X..o....X.oo" : "....X..o....X...", 44);
    hats(r, second ? "xoxoxoxoxoxoxOxo" : "xoxoxoxoxoxoxoxo", 24);
  }
  // The flicker: quick metallic blips on off-beats, placed by a fixed seed.
  Rng rng(2024);
  for (int b = 0; b < 9; ++b) {
    for (int k = 0; k < 3; ++k) {
      const int step = 1 + 2 * int(rng.next() % 8);
      const int n = bars[size_t(b)].voices[rng.next() % 4] + 12;
      s_.note(at(6) + b * kBar + step * kStep, chPerc, n, kClank, 14 + int(rng.next() % 8));
    }
  }
  // Order 10: a fill, then the stop on row 33 (the fade to black).
  const int cut = at(10) + 33;
  for (int r = at(10) + 24; r < cut; ++r) {
    for (int c : {chKick, chSnare, chHat, chPerc}) {
      XmCell* cell = s_.at(r, c);
      if (cell) *cell = XmCell();
    }
  }
  s_.hits(at(10) + 24, chSnare, kSnare, "XxX", 40);
  s_.note(cut, chKick, 60, kKick, 60);
  s_.note(cut, chSnare, 60, kClap, 50);
  crash(cut, 50);
  fx(cut, kImpact, 60);
  for (int r = cut; r < at(12); ++r)
    for (int c : {chKick, chSnare, chHat, chPerc, chArp, chArpEcho, chChord0, chChord1, chChord2, chChord3, chPad})
      if (r > cut || (c != chKick && c != chSnare)) {
        XmCell* cell = s_.at(r, c);
        if (cell) *cell = XmCell();
      }
  releaseAll(cut, {chChord0, chChord1, chChord2, chChord3, chPad, chArp, chArpEcho, chHat});
  s_.note(cut, chBass, 26, kSubBass, 40);
  s_.off(at(11, 1), chBass);
  // Order 11, in the dark: a low choir, the theme's head far away, and a
  // riser towards the next scene.
  s_.note(at(10, 1), chPad, 50, kChoir, 22);
  s_.off(at(11, 1, 12), chPad);
  s_.melody(at(11), chArp, kBell, "D5 - - - - - E5 - F5 - - - A5 - - -", 16);
  s_.echo(chArp, chArpEcho, at(11), at(12), 9, 0.5);
  riserInto(at(12), 30);
}

// Orders 12-23: the fogged cross. The main theme in full: groove from 12,
// snare from 13, theme from 14, second strain with caption two at 18, a held
// breath at 20, then the sinking fade of 21-23.
void Song::fogCross() {
  crash(at(12), 44);
  fx(at(12), kImpact, 36);
  const std::vector<Chord> pairs[12] = {{Dm9, Bbmaj9}, {Fadd9, Cadd9}, {Dm9, Bbmaj9}, {Fadd9, Cadd9},
                                        {Dm9, Bbmaj9}, {Gm9, A7},      {Dm9, Bbmaj9}, {Fadd9, Cadd9},
                                        {Gm9, A7sus},  {Dm9, Bbmaj9},  {Fadd9, Cadd9}, {Gm9, A7}};
  std::vector<Chord> bars;
  for (const auto& p : pairs) bars.insert(bars.end(), p.begin(), p.end());
  pads(at(12), bars, kBar, kPad, 16);
  s_.melody(at(12), chPad, kChoir,
            "A4 F4 | A4 G4 | A4 F4 | A4 G4 | A4 F4 | Bb4 A4 | A4 F4 | A4 G4 | Bb4 A4 | A4 F4 | A4 G4 | Bb4 A4", 16,
            kBar);

  // Bass: tresillo through the groove, long notes for the hold and the fade.
  bass(at(12), std::vector<Chord>(bars.begin(), bars.begin() + 16), "R--R--R-R--R--O-", kBass, 46);
  bass(at(20), {Gm9, A7sus}, "R---------------", kBass, 44);
  bass(at(21), {Dm9, Bbmaj9, Fadd9, Cadd9}, "R-----R---R-----", kBass, 40);
  bass(at(23), {Gm9, A7}, "R---------------", kSubBass, 40);
  s_.off(at(23, 1, 15), chBass);

  // Plucks all through, quieter as the scene sinks.
  arp(at(12), chArp, kPluck, std::vector<Chord>(bars.begin(), bars.begin() + 16), "0213021313241324", 24, 12);
  arp(at(21), chArp, kPluck, {Dm9, Bbmaj9, Fadd9, Cadd9}, "0213021313241324", 18, 12);
  arp(at(23), chArp, kPluck, {Gm9, A7}, "0...2...1...3...", 14, 12);
  s_.echo(chArp, chArpEcho, at(12), at(24), 9, 0.4);

  // Drums.
  for (int b = 0; b < 16; ++b) {
    const int r = at(12) + b * kBar;
    const bool second = b % 2 == 1;
    s_.hits(r, chKick, kKick, second ? "X.....x..x..x..." : "X.....x...x.....", 54);
    if (b >= 2) s_.hits(r, chSnare, kSnare, second ? "....X..o....X.oo" : "....X..o....X...", 46);
    if (b >= 4) s_.hits(r, chPerc, kClap, "....x.......x...", 26);
    hats(r, b < 2 ? "x.x.x.x.x.x.x.xO" : second ? "xoxoxoxoxoxoxOxo" : "xoxOxoxoxoxOxoxo", 24);
  }
  s_.hits(at(13, 1), chSnare, kSnare, "....X..o....XxXX", 44);
  crash(at(14), 40);
  crash(at(16), 38);
  crash(at(18), 44);
  // Order 20 holds its breath: pulses on the ones, a reverse cymbal out.
  s_.hits(at(20), chKick, kKick, "X...............|X...............", 48);
  hats(at(20), "x...x...x...x...|x...x...x...x...", 18);
  reverseInto(at(21), 40);
  // Orders 21-23 thin out bar by bar.
  crash(at(21), 34);
  fx(at(21), kSweep, 30);
  for (int b = 0; b < 4; ++b) {
    const int r = at(21) + b * kBar;
    s_.hits(r, chKick, kKick, b < 2 ? "X.....x...x....." : "X.........x.....", 48 - 4 * b);
    if (b < 2) s_.hits(r, chSnare, kSnare, "....X.......X...", 36);
    hats(r, "x.x.x.x.x.x.x.x.", 20 - 2 * b);
  }

  // Lead: the theme from 14, the second strain at 18, held notes at 20 and
  // the head of the theme fading away over 21-23.
  theme(at(14), 0, 8, 38);
  s_.melody(at(18), chLead, kLead,
            "A5 - - - - - G5 - F5 - - - E5 - D5 - | F5 - - - - - - - - - . . D5 - E5 - | "
            "F5 - - - A5 - - - C6 - - - A5 - G5 - | G5 - - - - - - - - - - - E5 - D5 -",
            40);
  s_.melody(at(20), chLead, kLead, "Bb5 - - - - - - - - - - - - - - - | A5 - - - - - - - - - - - - - . .", 38);
  theme(at(21), 0, 4, 30);
  s_.melody(at(23), chLead, kLead, "G5 - - - - - - - - - - - - - - - | A5 - - - - - - - - - - - . . . .", 24);
  s_.echo(chLead, chEcho, at(14), at(24), 9, 0.35);
  // The last order sinks: chords and choir slide down in volume.
  for (int r = at(22); r < at(24); r += 6) {
    const int v = 16 - 10 * (r - at(22)) / (2 * kRows);
    for (int c : {chChord0, chChord1, chChord2, chChord3})
      if (XmCell* cell = s_.at(r, c); cell && !cell->vol) s_.volume(r, c, v);
  }
  reverseInto(at(24), 40);
}

// Orders 24-28: flying gears. G minor, a mechanical groove: a three-step
// ostinato against four-four, clanks on the off-beats, a riff-like lead from
// 25; at 28 the machine winds down.
void Song::gears() {
  crash(at(24), 46);
  fx(at(24), kImpact, 46);
  const std::vector<Chord> bars = {Gm9, Ebmaj9, Bbmaj9, Fadd9, Gm9, Ebmaj9, Cm9, D7};
  pads(at(24), bars, kBar, kPad, 14);
  pads(at(28), {Gm9}, 2 * kBar, kPad, 12);
  s_.melody(at(24), chPad, kChoir, "D5 | D5 | D5 | C5 | D5 | D5 | Eb5 | F#4 | G4", 14, kBar);
  bass(at(24), bars, "RRORRORRORRORROR", kBass, 40);
  bass(at(28), {Gm9}, "RRORRORRORRORRO.", kBass, 34);
  arp(at(24), chArp, kPluck, bars, "0120120120120120", 24, 12);
  arp(at(28), chArp, kPluck, {Gm9, Gm9}, "0120120120120120", 18, 12);
  s_.echo(chArp, chArpEcho, at(24), at(29), 6, 0.4);
  for (int b = 0; b < 10; ++b) {
    const int r = at(24) + b * kBar;
    if (b < 9) s_.hits(r, chKick, kKick, "X..x....X..x....", 52);
    if (b < 9) s_.hits(r, chSnare, kSnare, b % 2 ? "....X.......X.oX" : "....X.......X...", 44);
    if (b < 9) hats(r, "xoxoxoxoxoxoxoxo", 22);
    // Gear teeth: clanks on the off-beats.
    if (b < 9) s_.melody(r, chPerc, kClank, "- - G5 - - - D5 - G5 - D5 - - - G5 D5", 20);
  }
  s_.off(at(28, 1), chPerc);
  s_.melody(at(25), chLead, kLead,
            "D5 - F5 - Bb5 - - - A5 - - - F5 - - - | C5 - D5 - F5 - - - G5 - - - A5 - - -", 36);
  s_.melody(at(26), chLead, kLead,
            "Bb5 - - - A5 - G5 - - - - - D5 - - - | Eb5 - - - F5 - G5 - - - Bb5 - A5 - - -", 36);
  s_.melody(at(27), chLead, kLead,
            "G5 - - - F5 - Eb5 - - - D5 - C5 - - - | D5 - - - - - - - F#5 - - - A5 - - -", 38);
  s_.melody(at(28), chLead, kLead, "G5 - - - - - - - - - - - - - - - | - - - - - - - - . . . . . . . .", 34);
  s_.echo(chLead, chEcho, at(25), at(29), 6, 0.35);
  // Order 28: the scene fades; the drums stop after one bar and a sweep
  // carries the rest away.
  fx(at(28, 1), kSweep, 34);
  for (int r = at(28, 1); r < at(29); r += 6) {
    const int v = 18 - 16 * (r - at(28, 1)) / kBar;
    for (int c : {chArp, chBass})
      if (XmCell* cell = s_.at(r, c); cell && cell->note && cell->note < 97) s_.volume(r, c, v);
  }
}

// Orders 29-35: the lit knot. F major colours, electric piano, a gentle
// backbeat and a singing lead; at 35 the band drops away as the knot leaves.
void Song::knot() {
  crash(at(29), 30);
  const std::vector<Chord> bars = {Bbmaj9, Cadd9, Am7, Dm9, Bbmaj9, Cadd9, Fadd9, Am7, Bbmaj9, Cadd9, Am7, Dm9};
  for (size_t b = 0; b < bars.size(); ++b)
    comp(at(29) + int(b) * kBar, bars[b], b % 2 ? "x-----x---x---o-" : "x-----x-----x-o-", kPiano, 16);
  comp(at(35), Bbmaj9, "x---------------|----------------", kPiano, 18);
  s_.melody(at(29), chPad, kChoir, "D5 | E5 | E5 | F5 | D5 | E5 | C5 | C5 | D5 | E5 | E5 | F5 | D5 - . .", 14,
            kBar);
  bass(at(29), bars, "R-----R---R---O-", kBass, 42);
  s_.note(at(35), chBass, 34, kSubBass, 40);
  s_.off(at(35, 1), chBass);
  // Bells answer the piano in the first order.
  arp(at(29), chArp, kBell, {Bbmaj9, Cadd9}, "....3...2...1...", 20, 12);
  for (int b = 0; b < 12; ++b) {
    const int r = at(29) + b * kBar;
    s_.hits(r, chKick, kKick, b % 2 ? "X.......X.x....." : "X.........x.....", 48);
    s_.hits(r, chSnare, kClap, "....x.......x...", 36);
    s_.hits(r, chPerc, kSnare, ".......o.......o", 30);
    hats(r, "s.x.s.x.s.x.s.xO", 20);
  }
  s_.hits(at(34, 1), chSnare, kSnare, "....x.......xxXX", 40);
  s_.melody(at(30), chLead, kLead,
            "E5 - - - - - - - C5 - - - D5 - E5 - | F5 - - - - - - - A5 - - - G5 - F5 - | "
            "D5 - - - - - - - - - - - C5 - D5 - | E5 - - - - - - - G5 - - - - - . . | "
            "A5 - - - - - G5 - F5 - - - E5 - - - | C5 - - - - - - - E5 - - - - - . . | "
            "F5 - - - - - D5 - - - - - F5 - G5 - | A5 - - - G5 - - - E5 - - - - - . . | "
            "C6 - - - - - A5 - - - - - G5 - - - | A5 - - - - - - - F5 - - - E5 - D5 -",
            34);
  s_.melody(at(35), chLead, kLead, "D5 - - - - - - - - - - - . . . .", 30);
  s_.echo(chLead, chEcho, at(30), at(36), 9, 0.4);
  s_.echo(chLead, chArp, at(33), at(35), 0, 0.4, 12, kBell);
  // Order 35: everything goes dark in under a second; the knot slides out.
  crash(at(35), 36);
  fx(at(35), kSweep, 40);
  s_.note(at(35, 1), chPad, 62, kChoir, 14);
  s_.off(at(36) - 6, chPad);
}

// Orders 36-39: the tube flight. Double-time breakbeat on a detuned bass,
// the tunnel's arrival at 37 is the drop; the flight stops dead at order 39
// row 76.
void Song::tunnel() {
  // Order 36: the rings fade in over ten seconds; bass, hats and a riser.
  crash(at(36), 28);
  s_.note(at(36), chBass, 38, kReese, 30);
  s_.note(at(36, 1), chBass, 38, kReese, 36);
  arp(at(36), chArp, kPluck, {Dm9, Dm9}, "0123012301230123", 16, 12);
  for (int i = 0; i < 32; ++i) s_.volume(at(36) + i * kStep, chArp, 14 + i / 2);
  for (int b = 0; b < 2; ++b) hats(at(36) + b * kBar, "x.x.x.x.x.x.x.x.", 14 + 6 * b);
  s_.hits(at(36, 1), chKick, kKick, "X...X...X...X.X.", 44);
  riserInto(at(37), 40);
  s_.melody(at(36), chPad, kChoir, "A4 - - - - - - - - - - - - - - - | - - - - - - - - - - - - - - - -", 18);

  // 37-39: the flight.
  crash(at(37), 48);
  fx(at(37), kImpact, 50);
  const std::vector<Chord> bars = {Bbmaj9, Cadd9, Dm9, Bbmaj9, Gm9, A7};
  pads(at(37), bars, kBar, kPad, 14, true);
  bass(at(37), bars, "R-.R.-R-R-.R.-OR", kReese, 46);
  arp(at(37), chArp, kPluck, bars, "0123401234012340", 22, 12);
  s_.echo(chArp, chArpEcho, at(37), at(40), 6, 0.35);
  for (int b = 0; b < 6; ++b) {
    const int r = at(37) + b * kBar;
    s_.hits(r, chKick, kKick, "X....x..X....x.x", 52);
    s_.hits(r, chSnare, kSnare, "..X...X...X..oX.", 44);
    hats(r, "xXxXxXxXxXxXxXxO", 20);
  }
  crash(at(38), 40);
  s_.melody(at(37), chLead, kLead,
            "D5 - - . D5 - - . F5 - - . E5 - D5 - | C5 - - . C5 - - . E5 - - . G5 - E5 - | "
            "F5 - - . F5 - - . A5 - - . G5 - F5 - | D6 - - - C6 - - - A5 - - - F5 - - - | "
            "G5 - - . G5 - - . Bb5 - - . A5 - G5 - | A5 - - - - - - - - - . . . . . .",
            38);
  s_.echo(chLead, chEcho, at(37), at(40), 6, 0.35);
  // Order 39 row 76: the stop, led in by a roll and a reverse cymbal.
  const int stop = at(39) + 76;
  for (int r = at(39) + 60; r < at(40); ++r)
    for (int c : {chKick, chSnare, chHat, chPerc, chArp, chArpEcho, chBass, chLead, chEcho}) {
      XmCell* cell = s_.at(r, c);
      if (cell) *cell = XmCell();
    }
  // The roll leaves the last three rows empty so the stop stands out.
  s_.hits(at(39) + 60, chSnare, kSnare, "xxxxX.", 36, 3);
  s_.hits(at(39) + 60, chPerc, kTom, "..x.x.", 40, 3);
  reverseInto(stop, 40);
  s_.note(stop, chKick, 60, kKick, 62);
  s_.note(stop, chSnare, 60, kClap, 52);
  crash(stop, 52);
  fx(stop, kImpact, 62);
  s_.note(stop, chBass, 26, kSubBass, 40);
  releaseAll(stop, {chChord0, chChord1, chChord2, chChord3, chPad, chArp, chArpEcho, chLead, chEcho, chHat});
  s_.off(at(40) - 3, chBass);
}

// Orders 40-43: pipes and sparkles. Bell arpeggios glitter over a light
// beat; the lead enters with the caption at 41; everything stops on order 43
// row 86, half a second before the climax.
void Song::sparkles() {
  const std::vector<Chord> bars = {Fadd9, Cadd9, Dm9, Bbmaj9, Fadd9, Cadd9, Gm9, A7};
  pads(at(40), bars, kBar, kPad, 14, true);
  s_.melody(at(40), chPad, kChoir, "C5 | C5 | A4 | A4 | C5 | C5 | Bb4 | A4", 14, kBar);
  arp(at(40), chArp, kBell, bars, "0246753102467531", 18, 12);
  s_.echo(chArp, chArpEcho, at(40), at(43, 1, 12), 9, 0.45);
  bass(at(40), bars, "R-----R---R---O-", kBass, 42);
  for (int b = 0; b < 8; ++b) {
    const int r = at(40) + b * kBar;
    s_.hits(r, chKick, kKick, b % 2 ? "X.........X..x.." : "X.........X.....", 50);
    if (b > 0) s_.hits(r, chSnare, kSnare, "....X.......X...", 40);
    hats(r, b == 0 ? "s.s.s.s.s.s.s.s." : "s.xOs.x.s.xOs.x.", 20);
  }
  s_.melody(at(41), chLead, kLead,
            "F5 - - - - - A5 - - - C6 - - - A5 - | D6 - - - - - C6 - - - A5 - - - F5 - | "
            "C6 - - - - - A5 - - - G5 - - - F5 - | E5 - - - - - G5 - - - - - - - - - | "
            "Bb5 - - - - - A5 - - - G5 - - - F5 - | E5 - - - - - - - C#5 - - - - - - -",
            34);
  s_.echo(chLead, chEcho, at(41), at(43, 1, 12), 9, 0.4);
  // Order 43 row 86: the stop.
  const int stop = at(43) + 86;
  for (int r = at(43) + 76; r < at(44); ++r)
    for (int c : {chKick, chSnare, chHat, chPerc, chArp, chArpEcho, chBass, chLead, chEcho}) {
      XmCell* cell = s_.at(r, c);
      if (cell) *cell = XmCell();
    }
  s_.hits(at(43) + 77, chPerc, kTom, "x..x..", 38, 3);
  reverseInto(stop, 40);
  s_.note(stop, chKick, 60, kKick, 60);
  s_.note(stop, chSnare, 60, kSnare, 52);
  crash(stop, 48);
  fx(stop, kImpact, 54);
  releaseAll(stop, {chChord0, chChord1, chChord2, chChord3, chPad, chArp, chArpEcho, chLead, chEcho, chHat, chBass});
}

// Orders 44-48: the torus crosses, the climax. The theme a tone higher with
// everything playing; order 48 fades the whole mix out.
void Song::climax() {
  crash(at(44), 52);
  const std::vector<Chord> base = {Dm9, Bbmaj9, Fadd9, Cadd9, Dm9, Bbmaj9, Gm9, A7, Dm9, Bbmaj9};
  std::vector<Chord> bars;
  for (const Chord& c : base) bars.push_back(up(c, 2));
  pads(at(44), bars, kBar, kPad, 16, true);
  s_.melody(at(44), chPad, kChoir, "B4 G4 | B4 A4 | B4 G4 | C5 B4 | B4 G4", 18, kBar);
  bass(at(44), bars, "R--R--R-R--R--O-", kBass, 48);
  arp(at(44), chArp, kPluck, bars, "0213021313241324", 24, 12);
  s_.echo(chArp, chArpEcho, at(44), at(49), 9, 0.4);
  for (int b = 0; b < 10; ++b) {
    const int r = at(44) + b * kBar;
    s_.hits(r, chKick, kKick, b % 2 ? "X.....x...X..x.." : "X.....x...X.....", 56);
    s_.hits(r, chSnare, kSnare, b % 2 ? "....X..o....X.oo" : "....X..o....X...", 48);
    s_.hits(r, chPerc, kClap, "....x.......x...", 30);
    hats(r, "xoxOxoxoxoxOxoxo", 24);
  }
  s_.hits(at(47, 1), chSnare, kSnare, "....X..o..xxXXXX", 46);
  crash(at(46), 46);
  crash(at(48), 48);
  theme(at(44), 0, 8, 40, 2);
  theme(at(48), 0, 2, 40, 2);
  s_.echo(chLead, chEcho, at(44), at(49), 0, 0.45, -12);
  fade(at(48), at(49) - 1, kMaster, 0);
  releaseAll(at(49) - 1, {chChord0, chChord1, chChord2, chChord3, chPad, chArp, chArpEcho, chLead, chEcho, chBass});
}

// Orders 49-55: the photo helix. A slower, swung feel: electric piano
// chords alone under the title, the beat with the pipe at 50, bells with the
// tickers at 51, a piano melody from 52, and a fade through 55.
void Song::helix() {
  s_.effect(at(49), chFx, kFxGlobalVolume, kMaster);
  const int swing = 1;
  const std::vector<Chord> bars = {Bbmaj9, Am7, Dm9, Cadd9, Bbmaj9, Am7, Gm9, A7sus, Bbmaj9, Am7, Dm9, Cadd9, Bbmaj9, A7sus};
  for (size_t b = 0; b < bars.size(); ++b)
    comp(at(49) + int(b) * kBar, bars[b], b % 2 ? "x-------o--x----" : "x------x---o----", kPiano, 14, swing);
  s_.melody(at(49), chPad, kChoir, "D5 | C5 | C5 | C5 | D5 | C5 | Bb4 | A4 | D5 | C5 | C5 | C5 | D5 | A4", 14, kBar);
  bass(at(50), std::vector<Chord>(bars.begin() + 2, bars.end()), "R-----R---R-----", kBass, 40, swing);
  for (int b = 2; b < 14; ++b) {
    const int r = at(49) + b * kBar;
    s_.hits(r, chKick, kKick, b % 2 ? "X......x..X....." : "X.........X..x..", 50);
    s_.hits(r, chSnare, kSnare, "....X.......X...", 40);
    hats(r, "xoxoxoxoxoxoxoxo", 20, swing);
    s_.hits(r, chPerc, kShaker, "..x...x...x...x.", 16);
  }
  arp(at(51), chArp, kBell, std::vector<Chord>(bars.begin() + 4, bars.end()), "7.....4...5...3.", 18, 12, swing);
  s_.echo(chArp, chArpEcho, at(51), at(56), 9, 0.45);
  s_.melody(at(52), chLead, kPiano,
            "D5 - - - - - F5 - - - - - A5 - - - | G5 - - - - - - - E5 - - - - - - - | "
            "F5 - - - D5 - - - C5 - - - D5 - - - | E5 - - - - - - - C5 - - - - - - - | "
            "A5 - - - - - G5 - F5 - - - E5 - - - | D5 - - - E5 - - - G5 - - - - - - -",
            24, kStep, swing);
  s_.melody(at(55), chLead, kPiano, "F5 - - - - - - - - - - - - - - - | E5 - - - - - - - - - - - - - - -", 22);
  s_.echo(chLead, chEcho, at(52), at(56), 9, 0.4);
  fade(at(55), at(56) - 1, kMaster, 0);
  releaseAll(at(56) - 1, {chChord0, chChord1, chChord2, chChord3, chPad, chArp, chArpEcho, chLead, chEcho, chBass});
}

// Orders 56-64: the credits. The theme once more, warm and whole; the last
// phrase lands on D major at order 61 row 11, and the chord fades with the
// picture through 62 and 63.
void Song::credits() {
  s_.effect(at(56), chFx, kFxGlobalVolume, kMaster);
  crash(at(56), 40);
  const std::vector<Chord> bars = {Dm9, Bbmaj9, Fadd9, Cadd9, Dm9, Bbmaj9, Gm9, A7, Gm9, A7sus};
  pads(at(56), bars, kBar, kPad, 16, true);
  s_.melody(at(56), chPad, kChoir, "A4 F4 | A4 G4 | A4 F4 | Bb4 A4 | Bb4 A4", 18, kBar);
  bass(at(56), std::vector<Chord>(bars.begin(), bars.begin() + 8), "R--R--R-R--R--O-", kBass, 44);
  bass(at(60), {Gm9, A7sus}, "R-----R---R-----", kBass, 44);
  arp(at(56), chArp, kPluck, bars, "0213021313241324", 22, 12);
  s_.echo(chArp, chArpEcho, at(56), at(61), 9, 0.4);
  for (int b = 0; b < 10; ++b) {
    const int r = at(56) + b * kBar;
    s_.hits(r, chKick, kKick, b % 2 ? "X.....x..x..x..." : "X.....x...x.....", 50);
    if (b >= 2) s_.hits(r, chSnare, kSnare, "....X..o....X...", 42);
    hats(r, b < 2 ? "x.x.x.x.x.x.x.x." : "xoxoxoxoxoxOxoxo", 22);
  }
  s_.hits(at(60, 1), chSnare, kSnare, "x.x.x.x.xxxxXXXX", 40);
  for (int i = 0; i < 8; ++i) s_.volume(at(60, 1, 8 + i), chSnare, 32 + 4 * i);
  theme(at(56), 0, 8, 38);
  s_.echo(chLead, chEcho, at(56), at(60), 0, 0.35, 12, kBell);
  s_.melody(at(60), chLead, kLead, "Bb5 - - - - - - - A5 - - - G5 - - - | A5 - - - - - - - - - - - E5 - - -", 40);
  // Order 61: a pickup on rows 0-10, then the last chord on row 11.
  const int land = at(61) + 11;
  s_.hits(at(61), chPerc, kTom, "X.xX", 44, 3);
  s_.melody(at(61), chLead, kLead, "C#5 - E5 -", 40, 3);
  reverseInto(land, 40);
  s_.note(land, chKick, 60, kKick, 60);
  crash(land, 54);
  fx(land, kImpact, 52);
  s_.note(land, chLead, noteNumber("D5"), kLead, 40);
  s_.off(at(62, 1), chLead);
  s_.note(land, chBass, 26, kSubBass, 46);
  s_.off(at(63, 1), chBass);
  for (int c = 0; c < 4; ++c) s_.note(land, chChord0 + c, Dmaj9.voices[size_t(c)], kPad, 18);
  s_.note(land, chPad, noteNumber("F#4"), kChoir, 22);
  s_.melody(land, chArp, kBell,
            "D5 - F#5 - A5 - - - D6 - - - E6 - - - | F#6 - - - - - - - - - - - - - - - | "
            "A5 - - - - - - - E5 - - - - - - - | D5 - - - - - - - - - - - - - - -",
            24);
  s_.echo(chArp, chArpEcho, land, at(64), 9, 0.45);
  // 62 and 63: the dim; all quiet by the closing order 64.
  fade(at(62), at(64) - 2, kMaster, 0);
  releaseAll(at(64) - 2, {chChord0, chChord1, chChord2, chChord3, chPad, chArp, chArpEcho, chLead});
}

void Song::mixdown() {
  // Faders, in channel order.
  const double faders[kSongChannels] = {1.2, 1.55, 1.75, 1.5, 1.3, 1.55, 2.0, 2.0, 2.0, 2.0, 2.0, 1.85, 1.75, 1.7, 1.7, 1.25};
  for (int c = 0; c < kSongChannels; ++c) s_.fader(c, faders[c]);
  // Width: pads spread, echoes and arpeggios opposite each other.
  const int end = s_.rows();
  s_.pan(chChord0, 0, end, 0x58);
  s_.pan(chChord1, 0, end, 0x98);
  s_.pan(chChord2, 0, end, 0x68);
  s_.pan(chChord3, 0, end, 0xA8);
  s_.pan(chArp, 0, end, 0x60);
  s_.pan(chArpEcho, 0, end, 0xB0);
  s_.pan(chEcho, 0, end, 0xA0);
  s_.pan(chHat, 0, end, 0x98);
  s_.pan(chPerc, 0, end, 0x70);
}

XmModule Song::build() {
  s_.effect(0, chFx, kFxGlobalVolume, kMaster);
  // Whole ticks at 44100 or 48000 Hz come out a little short of 2.5 / 144 s;
  // the first rows of every order run at 143 BPM to win the time back, so
  // orders start within a few milliseconds of every fifth second.
  for (int o = 0; o < kSongOrders; ++o) {
    s_.effect(at(o), chCymbal, kFxSpeed, kBpm - 1);
    s_.effect(at(o) + kCatchUpRows, chCymbal, kFxSpeed, kBpm);
  }
  intro();
  flicker();
  fogCross();
  gears();
  knot();
  tunnel();
  sparkles();
  climax();
  helix();
  credits();
  mixdown();

  XmModule m;
  m.name = "tunepak";
  m.tracker = "Kalvane musicgen";
  m.channels = kSongChannels;
  m.speed = kSpeed;
  m.bpm = kBpm;
  m.restart = 0;
  m.patterns = s_.patterns();
  for (int o = 0; o < kSongOrders; ++o) m.orders.push_back(uint8_t(o));
  m.instruments = makeInstruments();
  return m;
}

}  // namespace

XmModule composeSong() { return Song().build(); }

}  // namespace musicgen
