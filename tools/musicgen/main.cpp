// kalvane-musicgen: composes the show's module and the setup dialog's
// jingle. Deterministic: the same bytes on every run.
//
//   kalvane-musicgen <module.xm> <jingle.wav>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/musicgen/instruments.h"
#include "tools/musicgen/jingle.h"
#include "tools/musicgen/song.h"
#include "tools/musicgen/xm.h"

namespace {

// Writes to path plus ".part" and renames only after the write and the close both succeed, so a
// failed run never leaves a half-written file under the final name; on failure the partial file is
// removed.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 for a write failure or exception, and 0 on success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <module.xm> <jingle.wav>\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    const musicgen::XmModule song = musicgen::composeSong();
    const std::vector<uint8_t> module = musicgen::writeXm(song);
    // Needs the composed song, since the jingle is rendered from the module's own instruments.
    const std::vector<uint8_t> jingle = musicgen::makeJingleWav(song.instruments);
    if (!writeFile(argv[1], module)) {
      std::fprintf(stderr, "kalvane-musicgen: cannot write %s\n", argv[1]);
      return 1;
    }
    // The module is already on disk at this point, so a failure here leaves a new module next to
    // an old or missing jingle.
    if (!writeFile(argv[2], jingle)) {
      std::fprintf(stderr, "kalvane-musicgen: cannot write %s\n", argv[2]);
      return 1;
    }
    // Measured from before composition, so it covers composing, encoding and both writes.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("kalvane-musicgen: %zu orders, %zu instruments, %zu bytes of module, %zu bytes of jingle (%.2f s)\n",
                song.orders.size(), song.instruments.size(), module.size(), jingle.size(), seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kalvane-musicgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
