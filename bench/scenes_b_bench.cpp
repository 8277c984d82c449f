// Scenes four to six (gears, knot, tube) and the tunnel image build.
//
// Scene frame times on the offscreen software GL, in virtual mode at 60
// frames a second with the music position scripted at 5 s an order (96
// rows). The scenes before run first, quickly, so each timed scene starts
// from the GL state they leave. Reported per scene: median and 99th
// percentile of the wall time from one buffer swap to the next (message
// pump, update steps, rendering, a glFinish standing in for the display's
// swap, and the gears' ticks), the same for the rendering alone, and the
// process CPU time per frame (all of the GL's rasterising threads).
// Targets: 99th percentile under 16.7 ms at 640x480, under 33 ms at 1024x768.
//
// Run from anywhere: kalvane_bench --benchmark_filter='Gears|Knot|Tube|Tunnel'
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/demo.h"
#include "app/shell.h"
#include "mesh/tunnel.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "render/view.h"
#include "scenes/scenes.h"
#include "scenes/tube.h"

namespace {

const uint32_t showMsPerOrder = 5000;
const uint32_t rowsPerOrder = 96;

uint32_t playStart = 0, firstOrder = 0, msPerOrder = showMsPerOrder;

uint32_t timeline(uint32_t) {
  uint32_t ms = platformTicks() - playStart;
  return (firstOrder + ms / msPerOrder) | ((ms % msPerOrder) * rowsPerOrder / msPerOrder) << 16;
}

void playFromOrder(uint32_t order, uint32_t orderMs) {
  playStart = platformTicks();
  firstOrder = order;
  msPerOrder = orderMs;
}

// The virtual clock counts swapped frames at the current rate; a new rate
// must not move it.
void setFrameRateKeepingClock(uint32_t num, uint32_t den) {
  uint32_t before = platformTicks();
  platformSetFrameRate(num, den);
  uint32_t after = platformTicks();
  if (after < before) platformAdvanceClock(before - after);
}

// The build directory (the parent of bench/), where data/ lives.
std::string buildDirectory() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  std::string dir(path);
  dir = dir.substr(0, dir.find_last_of('/'));
  return dir.substr(0, dir.find_last_of('/'));
}

// Offscreen GL at the size with the state the entry point leaves before the
// first scene.
bool startShow(int width, int height) {
  platformShutdown();
  if (chdir(buildDirectory().c_str()) != 0) return false;
  if (!platformInit(platformVirtual)) return false;
  if (!platformCreateWindow("bench", width, height, false)) return false;
  if (platformCreateGLContext() != 0) return false;
  platformSetWindowProc(windowProcedure);
  platformClearMessages();
  platformResetVirtualClock(1000);
  platformSetFrameRate(60, 1);
  screenWidth = width;
  screenHeight = height;
  glViewport(0, 0, width, height);
  glClear(GL_COLOR_BUFFER_BIT);
  beginOrtho2D();
  prepareAssets();
  audioInit(audioNoSound);
  audioSetPositionScript(timeline);
  audioPlay();
  int box[4];
  if (letterboxFor(width, box)) glScissor(box[0], box[1], box[2], box[3]);
  glEnable(GL_SCISSOR_TEST);
  resetRandom();
  musicPosition = musicOrder = musicRow = 0;
  resetStartTick();
  playFromOrder(0, showMsPerOrder);
  return true;
}

double processCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

std::vector<double> frameMs, frameCpuMs, renderMs;
std::chrono::steady_clock::time_point lastSwap;
double lastSwapCpu = 0;
void (*sceneRender)() = nullptr;

void timedRender() {
  auto start = std::chrono::steady_clock::now();
  sceneRender();
  glFinish();
  renderMs.push_back(msSince(start));
}

void timeFrame(const SceneLoop&) {
  glFinish();
  double cpu = processCpuMs();
  frameMs.push_back(msSince(lastSwap));
  frameCpuMs.push_back(cpu - lastSwapCpu);
  lastSwap = std::chrono::steady_clock::now();
  lastSwapCpu = cpu;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t i = size_t(p * double(values.size() - 1) + 0.5);
  return values[std::min(i, values.size() - 1)];
}

// Runs the scenes before `scene` untimed, then `scene` timed frame by frame.
void benchScene(benchmark::State& state, int scene) {
  int width = int(state.range(0)), height = int(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    if (!startShow(width, height)) {
      state.SkipWithError("no offscreen GL");
      return;
    }
    platformSetFrameRate(20, 1);
    playFromOrder(0, 250);
    for (int i = 0; i < scene; ++i) {
      if (sceneChain[i]() != 1) {
        state.SkipWithError("an earlier scene did not end");
        return;
      }
    }
    setFrameRateKeepingClock(60, 1);
    playFromOrder(musicOrder, showMsPerOrder);

    SceneLoop timed = *sceneLoops[scene];
    sceneRender = timed.render;
    timed.render = timedRender;
    frameMs.clear();
    frameCpuMs.clear();
    renderMs.clear();
    setFrameObserver(timeFrame);
    glFinish();
    lastSwap = std::chrono::steady_clock::now();
    lastSwapCpu = processCpuMs();
    state.ResumeTiming();
    int ended = runScene(timed);
    state.PauseTiming();
    setFrameObserver(nullptr);
    if (ended != 1) state.SkipWithError("the scene did not end");
    state.ResumeTiming();
  }
  // The first frame also carries the scene's set-up.
  size_t skip = frameMs.size() > 1 ? 1 : 0;
  std::vector<double> frames(frameMs.begin() + skip, frameMs.end());
  std::vector<double> cpu(frameCpuMs.begin() + skip, frameCpuMs.end());
  std::vector<double> render(renderMs.begin() + skip, renderMs.end());
  state.counters["frames"] = double(frames.size());
  state.counters["median_ms"] = percentile(frames, 0.5);
  state.counters["p99_ms"] = percentile(frames, 0.99);
  state.counters["render_median_ms"] = percentile(render, 0.5);
  state.counters["render_p99_ms"] = percentile(render, 0.99);
  state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
  state.SetLabel(std::string(sceneLoops[scene]->name) + " " + std::to_string(width) + "x" + std::to_string(height));
}

void BM_GearsScene(benchmark::State& state) { benchScene(state, 3); }
void BM_KnotScene(benchmark::State& state) { benchScene(state, 4); }
void BM_TubeScene(benchmark::State& state) { benchScene(state, 5); }

// The CPU half of the tunnel: 65536 look-ups and 3-byte copies a frame.
void BM_TunnelImageBuild(benchmark::State& state) {
  buildTunnelMap();
  std::vector<unsigned char> source(tunnelImageBytes), out(tunnelImageBytes);
  for (size_t i = 0; i < source.size(); ++i) source[i] = (unsigned char)(i * 131u >> 3);
  uint32_t scroll = 0;
  for (auto _ : state) {
    buildTunnelImage(out.data(), source.data(), tunnelMap, scroll >> 16);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    scroll += 16 * 4096;  // one frame of steps
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * tunnelImageBytes);
}

// The build and the whole-image upload the scene does every frame.
void BM_TunnelImageBuildAndUpload(benchmark::State& state) {
  if (!startShow(640, 480)) {
    state.SkipWithError("no offscreen GL");
    return;
  }
  std::vector<unsigned char> source(tunnelImageBytes), out(tunnelImageBytes);
  for (size_t i = 0; i < source.size(); ++i) source[i] = (unsigned char)(i * 131u >> 3);
  unsigned int texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  uint32_t scroll = 0;
  for (auto _ : state) {
    buildTunnelImage(out.data(), source.data(), tunnelMap, scroll >> 16);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    glFinish();
    scroll += 16 * 4096;
  }
  glDeleteTextures(1, &texture);
}

}  // namespace

BENCHMARK(BM_TunnelImageBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TunnelImageBuildAndUpload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GearsScene)->Args({640, 480})->Args({1024, 768})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_KnotScene)->Args({640, 480})->Args({1024, 768})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TubeScene)->Args({640, 480})->Args({1024, 768})->Iterations(1)->Unit(benchmark::kSecond);
