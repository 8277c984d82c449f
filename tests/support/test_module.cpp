#include "support/test_module.h"

#include <cstdio>
#include <cstring>

std::vector<unsigned char> makeTestModule(int orders, int speed, int tempo) {
  if (orders < 1) orders = 1;
  if (orders > 100) orders = 100;
  const int sampleLength = 64;  // bytes of the looping square wave
  std::vector<unsigned char> m(20 + 31 * 30 + 2 + 128 + 4, 0);
  memcpy(m.data(), "kalvane test", 12);
  unsigned char* s = m.data() + 20;  // sample 1
  memcpy(s, "square", 6);
  s[22] = 0;
  s[23] = sampleLength / 2;  // length in words, big-endian
  s[25] = 16;                // volume
  s[26] = 0;
  s[27] = 0;                 // loop start
  s[28] = 0;
  s[29] = sampleLength / 2;  // loop length
  unsigned char* song = m.data() + 20 + 31 * 30;
  song[0] = uint8_t(orders);
  song[1] = 127;
  for (int i = 0; i < orders; ++i) song[2 + i] = uint8_t(i);
  memcpy(m.data() + 20 + 31 * 30 + 2 + 128, "M.K.", 4);
  for (int p = 0; p < orders; ++p) {
    unsigned char pattern[64 * 4 * 4];
    memset(pattern, 0, sizeof pattern);
    // Row 0, channel 0: sample 1 at period 428, speed; channel 1: tempo.
    unsigned char* cell = pattern;
    cell[0] = 0x10 & 0xF0;
    cell[0] = uint8_t((428 >> 8) & 0x0F);
    cell[1] = uint8_t(428 & 0xFF);
    cell[2] = uint8_t(1 << 4 | 0x0F);
    cell[3] = uint8_t(speed);
    unsigned char* cell1 = pattern + 4;
    cell1[2] = 0x0F;
    cell1[3] = uint8_t(tempo);
    m.insert(m.end(), pattern, pattern + sizeof pattern);
  }
  for (int i = 0; i < sampleLength; ++i) m.push_back(i < sampleLength / 2 ? 0x20 : 0xE0);
  return m;
}

bool writeTestModule(const std::string& path, int orders, int speed, int tempo) {
  std::vector<unsigned char> bytes = makeTestModule(orders, speed, tempo);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}
