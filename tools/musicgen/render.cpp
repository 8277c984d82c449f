// kalvane-musicrender: plays a module through libopenmpt (as the show does,
// at 44100 Hz with the library's default settings) and reports its loudness
// and peaks; optionally writes the sound as a 32-bit float WAVE file.
//
//   kalvane-musicrender <module> [out.wav] [--orders]

#include <libopenmpt/libopenmpt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/musicgen/loudness.h"

namespace {

// RIFF fields are little-endian, so the bytes are written lowest first.
void put32(FILE* f, uint32_t v) {
  unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void put16(FILE* f, unsigned v) {
  unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

}  // namespace

int main(int argc, char** argv) {
  std::string in, out;
  bool perOrder = false;
  // Arguments may come in any order: "--orders" switches on per-order output, the first other
  // argument is the input, and any later one sets the output.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--orders")) {
      perOrder = true;
    } else if (in.empty()) {
      in = argv[i];
    } else {
      out = argv[i];
    }
  }
  if (in.empty()) {
    std::fprintf(stderr, "usage: %s <module> [out.wav] [--orders]\n", argv[0]);
    return 2;
  }
  FILE* f = std::fopen(in.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "cannot open %s\n", in.c_str());
    return 1;
  }
  std::vector<char> bytes;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);

  int error = 0;
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                           nullptr, nullptr, nullptr, &error, nullptr, nullptr);
  if (!mod) {
    std::fprintf(stderr, "libopenmpt cannot load %s (error %d)\n", in.c_str(), error);
    return 1;
  }
  const int rate = 44100;
  const double duration = openmpt_module_get_duration_seconds(mod);
  // Rendering stops 10 s past the reported duration, so a module that loops still ends; for
  // example a 300 s module is capped at 310 * 44100 = 13,671,000 frames.
  const size_t limit = size_t((duration + 10) * rate);

  FILE* wav = out.empty() ? nullptr : std::fopen(out.c_str(), "wb");
  if (!out.empty() && !wav) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  // The RIFF size at offset 4 and the data size at offset 40 are zero placeholders until the frame
  // count is known.
  if (wav) {  // header patched at the end
    std::fwrite("RIFF\0\0\0\0WAVEfmt ", 1, 16, wav);
    put32(wav, 16);
    // Format tag 3 is IEEE float; each stereo frame is two 4-byte floats, hence the byte rate of
    // rate * 8 and the block align of 8.
    put16(wav, 3);
    put16(wav, 2);
    put32(wav, rate);
    put32(wav, rate * 8);
    put16(wav, 8);
    put16(wav, 32);
    std::fwrite("data\0\0\0\0", 1, 8, wav);
  }

  musicgen::LoudnessMeter whole(rate);
  std::vector<musicgen::LoudnessMeter> orders;
  std::vector<float> buffer(2 * 1024);
  size_t frames = 0;
  while (frames < limit) {
    // Taken before the read, so each 1024-frame chunk counts towards the order it starts in, even
    // if it crosses into the next one.
    const int order = openmpt_module_get_current_order(mod);
    const size_t got = openmpt_module_read_interleaved_float_stereo(mod, rate, 1024, buffer.data());
    if (!got) break;
    whole.add(buffer.data(), got);
    if (perOrder && order >= 0) {
      while (orders.size() <= size_t(order)) orders.emplace_back(rate);
      orders[size_t(order)].add(buffer.data(), got);
    }
    if (wav) std::fwrite(buffer.data(), sizeof(float), 2 * got, wav);
    frames += got;
  }
  openmpt_module_destroy(mod);
  if (wav) {
    // For example, 1000 frames give 8000 data bytes; the RIFF size adds the 36 header bytes that
    // follow its own field.
    const uint32_t data = uint32_t(frames * 8);
    std::fseek(wav, 4, SEEK_SET);
    put32(wav, 36 + data);
    std::fseek(wav, 40, SEEK_SET);
    put32(wav, data);
    std::fclose(wav);
  }

  using M = musicgen::LoudnessMeter;
  std::printf("duration   %.2f s (%zu frames at %d Hz)\n", double(frames) / rate, frames, rate);
  std::printf("integrated %.2f LUFS\n", whole.integrated());
  std::printf("true peak  %.2f dBTP\n", M::decibels(whole.truePeak()));
  std::printf("peak       %.2f dBFS\n", M::decibels(whole.samplePeak()));
  // Orders use the ungated average, since gating needs the longer stretches that integrated() is
  // meant for.
  for (size_t o = 0; o < orders.size(); ++o)
    std::printf("order %2zu   %7.2f LUFS  peak %6.2f dBFS\n", o, orders[o].average(), M::decibels(orders[o].samplePeak()));
  return 0;
}
