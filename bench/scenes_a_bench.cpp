// Frame times of the opening three scenes (swarm, blob, cross) on the
// offscreen software GL, in virtual mode at 60 frames a second with the
// music position scripted on the show's timeline (5 s an order, 96 rows).
// Each scene runs in full after the ones before it, so it starts from the GL
// state and random stream they leave. Reported per scene: median and 99th
// percentile of the wall time from one buffer swap to the next (update
// steps, rendering, and a glFinish standing in for the display's swap).
// Targets: 99th percentile under 16.7 ms at 640x480, under 33 ms at 1024x768.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/demo.h"
#include "app/shell.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "render/view.h"
#include "scenes/scenes.h"

namespace {

const uint32_t showMsPerOrder = 5000;
const uint32_t rowsPerOrder = 96;

uint32_t playStart = 0;
uint32_t firstOrder = 0;
uint32_t msPerOrder = showMsPerOrder;

uint32_t showTimeline(uint32_t) {
  uint32_t ms = platformTicks() - playStart;
  uint32_t order = firstOrder + ms / msPerOrder;
  uint32_t row = (ms % msPerOrder) * rowsPerOrder / msPerOrder;
  return order | row << 16;
}

void playFromOrder(uint32_t order, uint32_t orderMs) {
  playStart = platformTicks();
  firstOrder = order;
  msPerOrder = orderMs;
}

// The build directory (the parent of bench/), where data/ lives.
std::string buildDirectory() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  std::string exe(path);
  std::string dir = exe.substr(0, exe.find_last_of('/'));
  return dir.substr(0, dir.find_last_of('/'));
}

// Offscreen GL at the size, assets prepared, letterbox on, clock and random
// stream restarted: the state the entry point leaves before the first scene.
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
  audioSetPositionScript(showTimeline);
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

// CPU time of the whole process, the GL's rasterising threads included.
double processCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

std::vector<double> frameMs, frameCpuMs;
std::chrono::steady_clock::time_point lastSwap;
double lastSwapCpu = 0;

void timeFrame(const SceneLoop&) {
  glFinish();
  auto now = std::chrono::steady_clock::now();
  double cpu = processCpuMs();
  frameMs.push_back(std::chrono::duration<double, std::milli>(now - lastSwap).count());
  frameCpuMs.push_back(cpu - lastSwapCpu);
  lastSwap = now;
  lastSwapCpu = cpu;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t i = size_t(p * double(values.size() - 1) + 0.5);
  return values[std::min(i, values.size() - 1)];
}

// Runs the scenes before `scene` untimed, then `scene` timed.
void benchScene(benchmark::State& state, int scene) {
  int width = int(state.range(0)), height = int(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    if (!startShow(width, height)) {
      state.SkipWithError("no offscreen GL");
      return;
    }
    // The scenes before, a second an order at 20 frames a second: long
    // enough for their fades to end as in the show.
    platformSetFrameRate(20, 1);
    playFromOrder(0, 1000);
    for (int i = 0; i < scene; ++i) {
      if (sceneChain[i]() != 1) {
        state.SkipWithError("an earlier scene did not end");
        return;
      }
    }
    platformSetFrameRate(60, 1);
    playFromOrder(musicOrder, showMsPerOrder);
    frameMs.clear();
    frameCpuMs.clear();
    setFrameObserver(timeFrame);
    glFinish();
    lastSwap = std::chrono::steady_clock::now();
    lastSwapCpu = processCpuMs();
    state.ResumeTiming();
    int ended = sceneChain[scene]();
    state.PauseTiming();
    setFrameObserver(nullptr);
    if (ended != 1) state.SkipWithError("the scene did not end");
    state.ResumeTiming();
  }
  // The first frame also carries the scene's set-up.
  size_t skip = frameMs.size() > 1 ? 1 : 0;
  std::vector<double> frames(frameMs.begin() + skip, frameMs.end());
  std::vector<double> cpu(frameCpuMs.begin() + skip, frameCpuMs.end());
  state.counters["frames"] = double(frames.size());
  state.counters["median_ms"] = percentile(frames, 0.5);
  state.counters["p99_ms"] = percentile(frames, 0.99);
  state.counters["max_ms"] = percentile(frames, 1.0);
  // On a loaded machine the wall times include waiting for a core; the CPU
  // time per frame (all threads) is what the frame itself costs.
  state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
  state.SetLabel(std::string(sceneLoops[scene]->name) + " " + std::to_string(width) + "x" + std::to_string(height));
}

void BM_SwarmScene(benchmark::State& state) { benchScene(state, 0); }
void BM_BlobScene(benchmark::State& state) { benchScene(state, 1); }
void BM_CrossScene(benchmark::State& state) { benchScene(state, 2); }

}  // namespace

BENCHMARK(BM_SwarmScene)->Args({640, 480})->Args({1024, 768})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BlobScene)->Args({640, 480})->Args({1024, 768})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_CrossScene)->Args({640, 480})->Args({1024, 768})->Iterations(1)->Unit(benchmark::kSecond);
