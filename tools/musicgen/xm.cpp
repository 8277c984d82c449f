/*
 * Serialises an XmModule into the bytes of an XM file held in memory. writeXm checks the
 * module-wide limits, then writes the header and a 256-byte order table, then every pattern and
 * every instrument in order, all through one Writer that appends little-endian integers. A length
 * that is not known until its data is written gets a zero placeholder that is patched afterwards.
 * Any broken limit throws std::runtime_error, so a caller never receives partial bytes.
 */
#include "tools/musicgen/xm.h"

#include <algorithm>
#include <stdexcept>

namespace musicgen {

namespace {

// Appends fields to bytes: u32 writes its low half first, so 0x01020304 becomes 04 03 02 01.
class Writer {
 public:
  std::vector<uint8_t> bytes;
  void u8(unsigned v) { bytes.push_back(uint8_t(v)); }
  void u16(unsigned v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  // Cuts a longer string to width bytes and pads a shorter one, so a full-width name has no
  // terminating pad byte.
  void text(const std::string& s, size_t width, char pad = 0) {
    for (size_t i = 0; i < width; ++i) bytes.push_back(uint8_t(i < s.size() ? s[i] : pad));
  }
  void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
  // Overwrites bytes already written, so at + 3 must lie inside bytes.
  void patch32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
  }
  void patch16(size_t at, unsigned v) {
    bytes[at] = uint8_t(v & 0xFF);
    bytes[at + 1] = uint8_t((v >> 8) & 0xFF);
  }
};

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("xm: ") + what);
}

void writePattern(Writer& w, const XmPattern& p, int channels) {
  require(p.rows >= 1 && p.rows <= 256, "pattern rows out of range");
  require(p.channels == channels, "pattern channel count differs from the module");
  w.u32(9);  // header length
  w.u8(0);   // packing type
  w.u16(unsigned(p.rows));
  // The packed size is known only after every cell is written; this zero is patched below.
  size_t sizeAt = w.bytes.size();
  w.u16(0);
  size_t start = w.bytes.size();
  for (int r = 0; r < p.rows; ++r) {
    for (int c = 0; c < channels; ++c) {
      const XmCell& cell = p.at(r, c);
      require(cell.note <= 97, "note out of range");
      // The 0x80 bit marks a packed cell, and the low bits say which bytes follow. A cell with
      // only a note and an instrument gives mask 0x83 and three bytes instead of five.
      uint8_t mask = 0x80;
      if (cell.note) mask |= 1;
      if (cell.instrument) mask |= 2;
      if (cell.vol) mask |= 4;
      if (cell.effect) mask |= 8;
      if (cell.param) mask |= 16;
      // Five raw bytes beat six packed ones. A raw note byte is at most 97, so its 0x80 bit is
      // clear and it cannot be read as a mask.
      if (mask == 0x9F) {  // everything present: the unpacked form is shorter
        w.u8(cell.note);
        w.u8(cell.instrument);
        w.u8(cell.vol);
        w.u8(cell.effect);
        w.u8(cell.param);
        continue;
      }
      w.u8(mask);
      if (cell.note) w.u8(cell.note);
      if (cell.instrument) w.u8(cell.instrument);
      if (cell.vol) w.u8(cell.vol);
      if (cell.effect) w.u8(cell.effect);
      if (cell.param) w.u8(cell.param);
    }
  }
  size_t packed = w.bytes.size() - start;
  require(packed <= 0xFFFF, "packed pattern too large");
  w.patch16(sizeAt, unsigned(packed));
}

void writeEnvelopePoints(Writer& w, const XmEnvelope& e) {
  require(e.points.size() <= 12, "more than 12 envelope points");
  for (size_t i = 0; i < 12; ++i) {
    if (i < e.points.size()) {
      require(i == 0 || e.points[i].tick > e.points[i - 1].tick, "envelope ticks must rise");
      w.u16(e.points[i].tick);
      w.u16(e.points[i].value);
    } else {
      w.u16(0);
      w.u16(0);
    }
  }
}

uint8_t envelopeFlags(const XmEnvelope& e) {
  uint8_t f = 0;
  // An envelope with no points is written as off even when on is set.
  if (e.on && !e.points.empty()) f |= 1;
  if (e.sustain >= 0) f |= 2;
  if (e.loopStart >= 0 && e.loopEnd >= 0) f |= 4;
  return f;
}

void writeInstrument(Writer& w, const XmInstrument& in) {
  require(in.samples.size() <= 16, "more than 16 samples in an instrument");
  const bool hasSamples = !in.samples.empty();
  // 29 counts this size field, the name, the type byte and the sample count. The other 234 bytes
  // of 263 are the sample header size, keymap, both point tables, counts, indices, flags, vibrato,
  // fadeout and padding.
  w.u32(hasSamples ? 263 : 29);
  w.text(in.name, 22);
  w.u8(0);
  w.u16(unsigned(in.samples.size()));
  if (!hasSamples) return;
  w.u32(40);  // sample header size
  for (int k = 0; k < 96; ++k) {
    require(in.keymap[k] < in.samples.size(), "keymap names a missing sample");
    w.u8(in.keymap[k]);
  }
  writeEnvelopePoints(w, in.volumeEnvelope);
  writeEnvelopePoints(w, in.panningEnvelope);
  w.u8(unsigned(in.volumeEnvelope.points.size()));
  w.u8(unsigned(in.panningEnvelope.points.size()));
  // A -1 index is written as 0; the flag bits from envelopeFlags tell whether it is used.
  w.u8(unsigned(std::max(in.volumeEnvelope.sustain, 0)));
  w.u8(unsigned(std::max(in.volumeEnvelope.loopStart, 0)));
  w.u8(unsigned(std::max(in.volumeEnvelope.loopEnd, 0)));
  w.u8(unsigned(std::max(in.panningEnvelope.sustain, 0)));
  w.u8(unsigned(std::max(in.panningEnvelope.loopStart, 0)));
  w.u8(unsigned(std::max(in.panningEnvelope.loopEnd, 0)));
  w.u8(envelopeFlags(in.volumeEnvelope));
  w.u8(envelopeFlags(in.panningEnvelope));
  w.u8(in.vibratoType);
  w.u8(in.vibratoSweep);
  w.u8(in.vibratoDepth);
  w.u8(in.vibratoRate);
  w.u16(in.fadeout);
  w.zeros(22);  // reserved, pads the header to 263 bytes

  for (const XmSample& s : in.samples) {
    const uint32_t frames = uint32_t(s.data.size());
    uint32_t loopStart = 0, loopLength = 0;
    if (s.loop != XmLoop::none) {
      // The loop is checked only when looping; otherwise zeros are written whatever loopStart and
      // loopLength hold.
      require(s.loopLength > 0 && s.loopStart + s.loopLength <= frames, "sample loop outside the data");
      loopStart = s.loopStart;
      loopLength = s.loopLength;
    }
    require(s.volume <= 64, "sample volume above 64");
    w.u32(frames * 2);  // lengths are in bytes for 16-bit samples
    w.u32(loopStart * 2);
    w.u32(loopLength * 2);
    w.u8(s.volume);
    w.u8(uint8_t(s.finetune));
    // Bit 0x10 marks 16-bit data, and the low bits carry the loop type.
    w.u8(uint8_t(s.loop) | 0x10);
    w.u8(s.panning);
    w.u8(uint8_t(s.relativeNote));
    w.u8(0);
    w.text(s.name, 22);
  }
  // All sample headers come first, then all sample data in the same order.
  for (const XmSample& s : in.samples) {
    int16_t previous = 0;
    for (int16_t v : s.data) {  // stored as deltas
      // The subtraction wraps modulo 65536: from 32767 to -32768 the stored delta is 1.
      w.u16(uint16_t(uint16_t(v) - uint16_t(previous)));
      previous = v;
    }
  }
}

}  // namespace

std::vector<uint8_t> writeXm(const XmModule& m) {
  require(!m.orders.empty() && m.orders.size() <= 256, "order count out of range");
  require(m.channels >= 1 && m.channels <= 32, "channel count out of range");
  require(m.patterns.size() <= 256, "too many patterns");
  require(m.instruments.size() <= 128, "too many instruments");
  require(m.speed >= 1 && m.speed <= 31 && m.bpm >= 32 && m.bpm <= 255, "speed or tempo out of range");
  for (uint8_t o : m.orders) require(o < m.patterns.size(), "order names a missing pattern");

  Writer w;
  w.text("Extended Module: ", 17);
  w.text(m.name, 20);
  w.u8(0x1A);
  w.text(m.tracker, 20);
  w.u16(0x0104);
  // 20 is this field plus the eight 16-bit fields after it, and 256 is the order table.
  w.u32(20 + 256);  // header size from this field on
  w.u16(unsigned(m.orders.size()));
  w.u16(unsigned(m.restart));
  w.u16(unsigned(m.channels));
  w.u16(unsigned(m.patterns.size()));
  w.u16(unsigned(m.instruments.size()));
  w.u16(m.linearFrequencies ? 1 : 0);
  w.u16(unsigned(m.speed));
  w.u16(unsigned(m.bpm));
  // The table is always 256 bytes; unused entries are zero.
  for (size_t i = 0; i < 256; ++i) w.u8(i < m.orders.size() ? m.orders[i] : 0);
  for (const XmPattern& p : m.patterns) writePattern(w, p, m.channels);
  for (const XmInstrument& in : m.instruments) writeInstrument(w, in);
  return w.bytes;
}

}  // namespace musicgen
