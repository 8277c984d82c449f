/*
 * Builds a small four-channel module in memory, one 64-row pattern per order, each starting with a
 * note of a looping square-wave sample and effects setting speed and tempo, and can write it to a
 * file. orderStartsMs plays module bytes through libopenmpt silently and records when each order
 * is first reached, so tests can match scene timing against the music.
 */
#include "support/test_module.h"

#include <cstdio>
#include <cstring>

#include <libopenmpt/libopenmpt.h>

#include "platform/audio.h"

std::vector<unsigned char> makeTestModule(int orders, int speed, int tempo) {
  // The order table has 128 entries; orders are kept to 1..100.
  if (orders < 1) orders = 1;
  if (orders > 100) orders = 100;
  const int sampleLength = 64;  // bytes of the looping square wave
  // The header is a 20-byte title, 31 sample headers of 30 bytes, the song length and one more
  // byte, a 128-entry order table and the 4-byte tag, 1084 bytes in all; patterns and then sample
  // data follow.
  std::vector<unsigned char> m(20 + 31 * 30 + 2 + 128 + 4, 0);
  memcpy(m.data(), "kalvane test", 12);
  unsigned char* s = m.data() + 20;  // sample 1
  memcpy(s, "square", 6);
  s[22] = 0;
  // 64 bytes are 32 words.
  s[23] = sampleLength / 2;  // length in words, big-endian
  s[25] = 16;                // volume
  s[26] = 0;
  s[27] = 0;                 // loop start
  s[28] = 0;
  s[29] = sampleLength / 2;  // loop length
  unsigned char* song = m.data() + 20 + 31 * 30;
  song[0] = uint8_t(orders);
  song[1] = 127;
  // Order i plays pattern i.
  for (int i = 0; i < orders; ++i) song[2 + i] = uint8_t(i);
  memcpy(m.data() + 20 + 31 * 30 + 2 + 128, "M.K.", 4);
  for (int p = 0; p < orders; ++p) {
    // 64 rows of 4 channels at 4 bytes a cell: 1024 bytes per pattern.
    unsigned char pattern[64 * 4 * 4];
    memset(pattern, 0, sizeof pattern);
    // Row 0, channel 0: sample 1 at period 428, speed; channel 1: tempo.
    unsigned char* cell = pattern;
    cell[0] = 0x10 & 0xF0;
    cell[0] = uint8_t((428 >> 8) & 0x0F);
    cell[1] = uint8_t(428 & 0xFF);
    // Sample number in the high nibble, effect F in the low nibble, with the speed as its
    // parameter.
    cell[2] = uint8_t(1 << 4 | 0x0F);
    cell[3] = uint8_t(speed);
    unsigned char* cell1 = pattern + 4;
    cell1[2] = 0x0F;
    cell1[3] = uint8_t(tempo);
    m.insert(m.end(), pattern, pattern + sizeof pattern);
  }
  // Half the bytes are 0x20 and half 0xE0; read as signed samples, they form a square wave.
  for (int i = 0; i < sampleLength; ++i) m.push_back(i < sampleLength / 2 ? 0x20 : 0xE0);
  return m;
}

bool writeTestModule(const std::string& path, int orders, int speed, int tempo) {
  std::vector<unsigned char> bytes = makeTestModule(orders, speed, tempo);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose's result counts too, since buffered bytes may only be written there.
  return fclose(f) == 0 && ok;
}

std::vector<unsigned char> readWholeFile(const char* path) {
  std::vector<unsigned char> bytes;
  FILE* f = fopen(path, "rb");
  if (!f) return bytes;
  unsigned char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

std::vector<int64_t> orderStartsMs(const std::vector<unsigned char>& module, uint32_t lastOrder) {
  std::vector<int64_t> starts(lastOrder + 1, -1);
  int error = 0;
  openmpt_module* mod = openmpt_module_create_from_memory2(module.data(), module.size(), nullptr, nullptr,
                                                           nullptr, nullptr, &error, nullptr, nullptr);
  if (!mod) return starts;
  // No repeats, so the song ends instead of looping back.
  openmpt_module_set_repeat_count(mod, 0);
  std::vector<int16_t> scratch(2 * 64);
  uint64_t rendered = 0;
  // Bounded: ten minutes of music at most.
  for (int64_t ms = 0; ms < 600000; ++ms) {
    // Audio is rendered up to each millisecond's sample count in turn, in slices of at most 64
    // stereo frames, the size of scratch.
    uint64_t target = uint64_t(ms) * audioSampleRate / 1000;
    bool ended = false;
    while (rendered < target) {
      size_t want = size_t(target - rendered < 64 ? target - rendered : 64);
      size_t got = openmpt_module_read_interleaved_stereo(mod, audioSampleRate, want, scratch.data());
      rendered += got;
      // A short read means the song ended.
      if (got < want) {
        ended = true;
        break;
      }
    }
    int32_t order = openmpt_module_get_current_order(mod);
    // Every order up to the current one gets this ms if still unset, so orders skipped over share
    // the time of the first later order reached.
    for (int32_t o = 0; o <= order && o <= int32_t(lastOrder); ++o)
      if (starts[o] < 0) starts[o] = ms;
    if (ended || order > int32_t(lastOrder)) break;
  }
  openmpt_module_destroy(mod);
  return starts;
}
