// Frames read back from PNG files and compared: what the frame comparisons
// of the --gles run and of the web page share.
#include "support/frame_compare.h"

#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "scenes/scenes.h"

namespace {

// Reads four bytes as an unsigned big-endian number, the way PNG stores chunk lengths and the IHDR
// width and height.
uint32_t bigEndian(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The scene whose cues a frame reading this order falls between.
int sceneOfOrder(unsigned order) {
  // Scenes are tried in chain order, and the first whose endOrder lies above the order wins; the
  // last scene takes any order past the earlier ones without its own end being checked. With end
  // orders 4 and 9 for the first two of three scenes, order 4 falls to scene 1 and order 20 to
  // scene 2.
  for (int i = 0; i + 1 < sceneCount; ++i)
    if (order < sceneLoops[i]->endOrder) return i;
  return sceneCount - 1;
}

}  // namespace

std::vector<unsigned char> decodePngRgb(const std::string& file, int* width, int* height) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(file.data());
  size_t size = file.size();
  // Anything without the eight-byte PNG signature comes back empty.
  if (size < 8 || memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0) return {};
  std::vector<unsigned char> packed;
  int w = 0, h = 0, channels = 0;
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so it spans 12 +
  // length bytes. CRCs are not checked, chunks other than IHDR and IDAT are skipped, and the walk
  // ends once fewer than 12 bytes remain.
  for (size_t at = 8; at + 12 <= size;) {
    uint32_t length = bigEndian(p + at);
    // Written as a subtraction so a huge length cannot wrap the sum; the loop test keeps size - at
    // - 12 from going negative.
    if (length > size - at - 12) return {};
    const unsigned char* type = p + at + 4;
    const unsigned char* data = p + at + 8;
    if (!memcmp(type, "IHDR", 4)) {
      // Bit depth (byte 8) must be 8, colour type (byte 9) must be 2 for RGB or 6 for RGBA, and
      // interlace (byte 12) must be 0.
      if (length != 13 || data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) return {};
      w = int(bigEndian(data));
      h = int(bigEndian(data + 4));
      channels = data[9] == 2 ? 3 : 4;
    } else if (!memcmp(type, "IDAT", 4)) {
      // The IDAT payloads are joined into one zlib stream before inflating.
      packed.insert(packed.end(), data, data + length);
    }
    at += 12 + length;
  }
  // Also rejects a file with no IHDR, since w and h stay 0.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return {};
  size_t stride = size_t(w) * size_t(channels);
  // Every row starts with a filter-type byte, so a 4 x 2 RGB image inflates to 2 * (12 + 1) = 26
  // bytes; any other inflated size fails.
  std::vector<unsigned char> raw(size_t(h) * (stride + 1));
  uLongf rawSize = uLongf(raw.size());
  if (uncompress(raw.data(), &rawSize, packed.data(), uLong(packed.size())) != Z_OK || rawSize != raw.size()) return {};
  std::vector<unsigned char> pixels(size_t(h) * stride);
  for (int y = 0; y < h; ++y) {
    unsigned char filter = raw[size_t(y) * (stride + 1)];
    const unsigned char* in = &raw[size_t(y) * (stride + 1) + 1];
    unsigned char* row = &pixels[size_t(y) * stride];
    // Filters predict from bytes already reconstructed, so the row above is read from pixels, not
    // from raw.
    const unsigned char* up = y > 0 ? row - stride : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      size_t back = size_t(channels);
      // a, b and c are the same channel of the left, upper and upper-left pixels, taken as 0 off
      // the left edge and on the first row.
      int a = x >= back ? row[x - back] : 0, b = up ? up[x] : 0, c = up && x >= back ? up[x - back] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
          int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          // Paeth predictor: the neighbour nearest a + b - c wins, with ties going to a, then b.
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: return {};
      }
      // The unsigned char cast keeps the sum modulo 256.
      row[x] = (unsigned char)(in[x] + predicted);
    }
  }
  // Alpha, when present, is dropped here.
  std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
  for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i)
    for (int k = 0; k < 3; ++k) rgb[3 * i + size_t(k)] = pixels[size_t(channels) * i + size_t(k)];
  *width = w;
  *height = h;
  return rgb;
}

double psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  double mse = sum / double(a.size());
  // Capped at 99 dB; a mean squared error of 1 gives 10 * log10(65025), about 48.1 dB. Empty input
  // also returns 0.
  return mse == 0 ? 99.0 : std::min(99.0, 10.0 * std::log10(255.0 * 255.0 / mse));
}

std::string framePath(const std::string& dir, int frame) {
  char name[32];
  // Frame 7 becomes DIR/frame_000007.png.
  snprintf(name, sizeof name, "/frame_%06d.png", frame);
  return dir + name;
}

int countFrames(const std::string& dir) {
  int frames = 0;
  // Counting stops at the first missing number and never passes a million.
  struct stat st;
  while (frames < 1000000 && stat(framePath(dir, frames).c_str(), &st) == 0) ++frames;
  return frames;
}

std::vector<unsigned char> sideBySide(const std::vector<const std::vector<unsigned char>*>& pictures, int width,
                                      int height) {
  size_t stride = size_t(width) * 3, n = pictures.size();
  // Each output row holds n input rows: for two 4-pixel-wide pictures an output row is 24 bytes,
  // with picture i's row y landing at (y * n + i) * stride. Every picture must hold width * height
  // * 3 bytes.
  std::vector<unsigned char> out(stride * n * size_t(height));
  for (int y = 0; y < height; ++y)
    for (size_t i = 0; i < n; ++i)
      memcpy(&out[(size_t(y) * n + i) * stride], &(*pictures[i])[size_t(y) * stride], stride);
  return out;
}

bool framesByScene(const std::string& syncLog, int frames, std::vector<std::vector<int>>* byScene, std::string* why) {
  std::vector<unsigned> orders;
  std::istringstream log(syncLog);
  for (std::string line; std::getline(log, line);) {
    unsigned ms = 0, order = 0, row = 0;
    unsigned long long wall = 0;
    // Blank and '#' lines are skipped; of the four fields, only the order is kept.
    if (line.empty() || line[0] == '#') continue;
    if (sscanf(line.c_str(), "%u %llu %u %u", &ms, &wall, &order, &row) != 4) {
      *why = "not a position in the sync log: " + line;
      return false;
    }
    orders.push_back(order);
  }
  if (orders.size() > size_t(frames)) {
    *why = "the sync log has " + std::to_string(orders.size()) + " positions for " + std::to_string(frames) + " frames";
    return false;
  }
  // Positions go to the last frames: 100 frames with 70 log lines puts the lines on frames 30 to
  // 99, and frames before 30 go to no scene.
  const int firstSceneFrame = frames - int(orders.size());
  // One list per scene, left empty for scenes that no line falls in.
  byScene->assign(size_t(sceneCount), {});
  for (size_t k = 0; k < orders.size(); ++k)
    (*byScene)[size_t(sceneOfOrder(orders[k]))].push_back(firstSceneFrame + int(k));
  return true;
}
