// Capture speed against real time: the show rendered offscreen, read back
// and encoded (or only rendered and read back), at two sizes, and the whole
// show's capture time. The show's own module is used when the build has
// made it (data/tunepak.xm beside the executable's folder); otherwise a
// small stand-in module whose orders last 640 ms each.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/demo.h"
#include "capture/capture.h"
#include "show/shell.h"
#include "platform/platform.h"
#include "platform/readback.h"
#include "support/scene_bench.h"

namespace {

// A four-channel module: orders x 64 rows of a quiet square wave, speed 1
// at tempo 250 (10 ms a row).
std::vector<unsigned char> standInModule(int orders) {
  std::vector<unsigned char> m(20 + 31 * 30 + 2 + 128 + 4, 0);
  unsigned char* sample = m.data() + 20;
  sample[23] = 32;  // 64 bytes, in words
  sample[25] = 16;  // volume
  sample[29] = 32;  // loop length
  unsigned char* song = m.data() + 20 + 31 * 30;
  song[0] = uint8_t(orders);
  song[1] = 127;
  for (int i = 0; i < orders; ++i) song[2 + i] = uint8_t(i);
  memcpy(m.data() + 20 + 31 * 30 + 2 + 128, "M.K.", 4);
  for (int p = 0; p < orders; ++p) {
    unsigned char pattern[64 * 4 * 4] = {0};
    pattern[0] = 428 >> 8;
    pattern[1] = 428 & 0xFF;
    pattern[2] = 0x1F;  // sample 1, set speed
    pattern[3] = 1;
    pattern[6] = 0x0F;  // set tempo
    pattern[7] = 250;
    m.insert(m.end(), pattern, pattern + sizeof pattern);
  }
  for (int i = 0; i < 64; ++i) m.push_back(i < 32 ? 0x20 : 0xE0);
  return m;
}

bool realModule = false;

// CPU seconds used so far by the process (every thread: the show, the GL's
// rasteriser threads, the writer) and by its finished children (ffmpeg).
double cpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    struct rusage usage;
    getrusage(who, &usage);
    total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

std::string scratch;

void removeScratch() {
  unlink((scratch + "/data/tunepak.xm").c_str());
  rmdir((scratch + "/data").c_str());
  rmdir(scratch.c_str());
}

// A scratch folder beside the benchmark program, holding data/tunepak.xm,
// made the current directory (again at every call: other benchmarks move).
const std::string& benchDir() {
  static std::string dir;
  if (!dir.empty()) {
    if (chdir(dir.c_str()) != 0) fprintf(stderr, "cannot enter %s\n", dir.c_str());
    return dir;
  }
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string own, here = "/tmp";
  if (n > 0) {
    exe[n] = 0;
    here = exe;
    here = here.substr(0, here.rfind('/'));
    own = here.substr(0, here.rfind('/')) + "/data/tunepak.xm";
  }
  std::string templ = here + "/capture-scratch-XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back(0);
  dir = mkdtemp(name.data()) ? name.data() : "/tmp";
  if (dir != "/tmp") {
    scratch = dir;
    atexit(removeScratch);
  }
  if (chdir(dir.c_str()) != 0) return dir;
  mkdir("data", 0755);
  struct stat st;
  realModule = !own.empty() && stat(own.c_str(), &st) == 0;
  std::vector<unsigned char> bytes;
  if (realModule) {
    FILE* in = fopen(own.c_str(), "rb");
    unsigned char buffer[65536];
    size_t got;
    while (in && (got = fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    if (in) fclose(in);
  } else {
    bytes = standInModule(64);
  }
  FILE* out = fopen("data/tunepak.xm", "wb");
  if (out) {
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
  }
  return dir;
}

void reportSpeed(benchmark::State& state, const CommandLine& line, const CaptureReport& report, double cpu) {
  double fps = double(line.fpsNum) / line.fpsDen;
  double shown = double(report.frames) / fps;
  // From the first frame with music: the show's frames alone, without the
  // one-off asset preparation, but with the encoder's finishing and the mux.
  double steadyShown = double(report.frames - report.musicStartFrame) / fps;
  double steadyWall = report.seconds - report.musicStartSeconds;
  state.counters["show_s"] = shown;
  state.counters["wall_s"] = report.seconds;
  state.counters["startup_s"] = report.musicStartSeconds;
  state.counters["x_realtime"] = report.seconds > 0 ? shown / report.seconds : 0;
  state.counters["x_realtime_steady"] = steadyWall > 0 ? steadyShown / steadyWall : 0;
  state.counters["real_module"] = realModule ? 1 : 0;
  // Time the show stood still because the writer (ffmpeg) was behind.
  state.counters["writer_wait_s"] = report.writerWaitSeconds;
  // Load-independent: CPU seconds (all threads and ffmpeg) per second of show.
  state.counters["cpu_per_show_s"] = shown > 0 ? cpu / shown : 0;
}

// Args: width, height, encode (1: H.264 + AAC file, 0: render and read back only).
void BM_CaptureSpeed(benchmark::State& state) {
  benchCleanSlate();
  std::string dir = benchDir();
  CommandLine line;
  line.width = int(state.range(0));
  line.height = int(state.range(1));
  line.sizeGiven = true;
  line.capturePath = dir + "/bench.mp4";
  line.durationSeconds = 20;
  bool encode = state.range(2) != 0;
  CaptureReport report;
  double cpu = 0;
  for (auto _ : state) {
    setDefaultSettings();
    soundDevice = -2;
    double before = cpuSeconds();
    int status = runCaptureReport(line, runShow, &report, !encode);
    cpu = cpuSeconds() - before;
    if (status != 0) state.SkipWithError("capture failed");
  }
  unlink(line.capturePath.c_str());
  reportSpeed(state, line, report, cpu);
}
BENCHMARK(BM_CaptureSpeed)
    ->ArgNames({"w", "h", "encode"})
    ->Args({640, 480, 1})
    ->Args({1280, 960, 1})
    ->Args({640, 480, 0})
    ->Args({1280, 960, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The whole show, start to end, into a file at the default size and rate.
void BM_CaptureWholeShow(benchmark::State& state) {
  benchCleanSlate();
  std::string dir = benchDir();
  CommandLine line;
  line.capturePath = dir + "/whole.mp4";
  CaptureReport report;
  double cpu = 0;
  for (auto _ : state) {
    setDefaultSettings();
    soundDevice = -2;
    double before = cpuSeconds();
    if (runCaptureReport(line, runShow, &report) != 0) state.SkipWithError("capture failed");
    cpu = cpuSeconds() - before;
  }
  struct stat st;
  state.counters["file_MB"] = stat(line.capturePath.c_str(), &st) == 0 ? double(st.st_size) / 1e6 : 0;
  unlink(line.capturePath.c_str());
  reportSpeed(state, line, report, cpu);
}
BENCHMARK(BM_CaptureWholeShow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One frame's read-back: queued through pixel buffers (collected two frames
// later) or read at once. Arg: 1 queued, 0 direct.
void BM_Readback(benchmark::State& state) {
  const int width = 640, height = 480;
  benchCleanSlate();
  if (!platformInit(platformVirtual) || !platformCreateWindow("bench", width, height, false) ||
      platformCreateGLContext() != 0) {
    state.SkipWithError("no offscreen GL");
    return;
  }
  if (!readbackStart(width, height, state.range(0) != 0)) {
    state.SkipWithError("no read-back buffers");
    platformShutdown();
    return;
  }
  std::vector<unsigned char> copy(size_t(width) * height * 3);
  int frame = 0;
  for (auto _ : state) {
    // A frame that keeps the rasteriser busy: a full-screen clear and a fan.
    glClearColor(float(frame % 7) / 7.0f, 0.2f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < 64; ++i) {
      glColor3f(float(i) / 64.0f, 0.5f, float(frame % 5) / 5.0f);
      glVertex2f(float(i % 8) / 4.0f - 1.0f, float(i / 8) / 4.0f - 1.0f);
    }
    glEnd();
    readbackRequest();
    while (readbackPending() > readbackDepth()) {
      const unsigned char* pixels = readbackCollect();
      if (pixels) memcpy(copy.data(), pixels, copy.size());
      readbackRelease();
    }
    ++frame;
  }
  while (readbackPending() > 0) {
    readbackCollect();
    readbackRelease();
  }
  state.counters["queued"] = readbackQueued() ? 1 : 0;
  readbackStop();
  platformShutdown();
}
BENCHMARK(BM_Readback)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
