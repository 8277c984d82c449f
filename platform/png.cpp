/*
 * Encodes 8-bit RGB rows into PNG bytes in memory and reads a file's size and note back. encodePng
 * appends the signature, the header chunk, an optional text note, one chunk of compressed rows and
 * the end chunk, each through chunk; writePng saves that buffer whole. readPngHeader reads only
 * the first 256 bytes and finds the note only directly after the header, where encodePng puts it.
 */
#include "platform/png.h"

#include <zlib.h>

#include <cstdio>
#include <cstdint>
#include <cstring>

namespace {

void put32(std::vector<unsigned char>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// The CRC covers the four type bytes and the body, not the length before them.
void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& body) {
  put32(out, uint32_t(body.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + start, uInt(out.size() - start));
  put32(out, uint32_t(crc));
}

uint32_t get32(const unsigned char* at) {
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

// The keyword of the note, with the zero byte that ends it.
const char noteKeyword[] = "Kalvane";

}  // namespace

std::vector<unsigned char> encodePng(const unsigned char* rgb, int width, int height, const std::string& note) {
  std::vector<unsigned char> out;
  // An empty result means failure; writePng relies on that.
  if (!rgb || width <= 0 || height <= 0) return out;
  static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  out.assign(signature, signature + 8);
  std::vector<unsigned char> header;
  put32(header, uint32_t(width));
  put32(header, uint32_t(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  chunk(out, "IHDR", header);
  if (!note.empty()) {
    // A tEXt chunk: keyword, a zero byte, the text.
    std::vector<unsigned char> text(noteKeyword, noteKeyword + sizeof noteKeyword);
    text.insert(text.end(), note.begin(), note.end());
    chunk(out, "tEXt", text);
  }

  size_t stride = size_t(width) * 3;
  // Each row gets one leading filter byte: a width of 2 gives a stride of 6 and rows of 7 bytes.
  std::vector<unsigned char> raw((stride + 1) * size_t(height));
  for (int y = 0; y < height; ++y) {
    raw[y * (stride + 1)] = 0;
    std::copy(rgb + y * stride, rgb + (y + 1) * stride, raw.begin() + y * (stride + 1) + 1);
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  // On a compression failure the whole buffer is dropped and an empty vector returned.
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
  // The close result counts too, so a failed flush of buffered bytes still reports false.
  ok = (fclose(f) == 0) && ok;
  return ok;
}

bool readPngHeader(const std::string& path, int* width, int* height, std::string* note) {
  note->clear();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[256];
  size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  // 33 bytes is the 8-byte signature, 8 bytes of length and type, the 13-byte header body and its
  // 4-byte CRC.
  if (n < 33 || memcmp(head, signature, 8) != 0 || memcmp(head + 12, "IHDR", 4) != 0) return false;
  *width = int(get32(head + 16) & 0x7FFFFFFF);
  *height = int(get32(head + 20) & 0x7FFFFFFF);
  // The note, when there is one, is the chunk right after the header.
  size_t at = 33;
  if (n >= at + 8 && memcmp(head + at + 4, "tEXt", 4) == 0) {
    size_t length = get32(head + at);
    const char* text = reinterpret_cast<const char*>(head + at + 8);
    // The keyword must match with its zero byte, and the whole text must lie within the bytes
    // read, else the note stays empty.
    if (length >= sizeof noteKeyword && at + 8 + length <= n && memcmp(text, noteKeyword, sizeof noteKeyword) == 0)
      note->assign(text + sizeof noteKeyword, length - sizeof noteKeyword);
  }
  return true;
}
