#include "platform/png.h"

#include <zlib.h>

#include <cstdio>
#include <cstdint>

namespace {

void put32(std::vector<unsigned char>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& body) {
  put32(out, uint32_t(body.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + start, uInt(out.size() - start));
  put32(out, uint32_t(crc));
}

}  // namespace

std::vector<unsigned char> encodePng(const unsigned char* rgb, int width, int height) {
  std::vector<unsigned char> out;
  if (!rgb || width <= 0 || height <= 0) return out;
  static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  out.assign(signature, signature + 8);
  std::vector<unsigned char> header;
  put32(header, uint32_t(width));
  put32(header, uint32_t(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk(out, "IHDR", header);

  size_t stride = size_t(width) * 3;
  std::vector<unsigned char> raw((stride + 1) * size_t(height));
  for (int y = 0; y < height; ++y) {
    raw[y * (stride + 1)] = 0;
    std::copy(rgb + y * stride, rgb + (y + 1) * stride, raw.begin() + y * (stride + 1) + 1);
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK) return {};
  packed.resize(packedSize);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

bool writePng(const std::string& path, const unsigned char* rgb, int width, int height) {
  std::vector<unsigned char> bytes = encodePng(rgb, width, height);
  if (bytes.empty()) return false;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (fclose(f) == 0) && ok;
  return ok;
}
