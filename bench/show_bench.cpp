// The whole show in virtual mode on the project's own module, at 640x480
// and 1024x768: wall time for the run, frames drawn, mean frame time, and
// the process's peak resident memory after the run.
//
// Run from anywhere (data/ is found in the build directory):
//   ./bench/kalvane_bench --benchmark_filter=WholeShow
// For the show's peak memory alone, run the first size on its own:
//   /usr/bin/time -v ./bench/kalvane_bench --benchmark_filter=WholeShow/640x480
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "app/demo.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "platform/audio.h"
#include "scenes/scenes.h"
#include "support/scene_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

int scenesSeen = 0;
const SceneLoop* lastScene = nullptr;
void countScenes(const SceneLoop& scene) {
  // The offscreen surface's swap retires nothing by itself; without this the
  // software renderer queues every frame of the run and the memory figure
  // measures that queue, not the show.
  glFinish();
  if (&scene != lastScene) ++scenesSeen;
  lastScene = &scene;
}

void wholeShow(benchmark::State& state, int width, int height) {
  for (auto _ : state) {
    if (!benchCleanSlate()) {
      state.SkipWithError("no build directory");
      break;
    }
    setDefaultSettings();
    windowMode = 2;
    soundDevice = audioNoSound;
    screenWidth = width;
    screenHeight = height;
    scenesSeen = 0;
    lastScene = nullptr;
    platformResetVirtualClock(0);
    platformSetFrameRate(60, 1);
    setFrameObserver(countScenes);
    Clock::time_point start = Clock::now();
    int status = runShow(platformVirtual);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    setFrameObserver(nullptr);
    if (status != 0 || scenesSeen != sceneCount) {
      state.SkipWithError("the show did not run to its end (no data/ in the build directory?)");
      break;
    }
    state.SetIterationTime(seconds);
    uint64_t frames = platformFrameCount();
    state.counters["frames"] = double(frames);
    state.counters["mean_frame_ms"] = frames ? 1000.0 * seconds / double(frames) : 0.0;
  }
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
}

BENCHMARK_CAPTURE(wholeShow, 640x480, 640, 480)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(wholeShow, 1024x768, 1024, 768)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
