// Frame times of every scene at 640x480 drawn by the system's GL 1.1 and
// through the show's own GL 1.1 layer on OpenGL ES 2 (--gles), side by side
// in one run: for each scene first GL 1.1, then the layer, so both meet the
// same load on a shared machine. Both end on the same software renderer, so
// the difference is what the layer costs. Goal: the layer's median within
// 1.2x of GL 1.1's for every scene.
//
// Reported per scene and implementation as in the other scene benchmarks:
// median_ms and p99_ms of the time from one swap to the next, the median
// and 99th percentile of the drawing alone (render + glFinish), and of the
// process's CPU time per frame. The scenes before run first, quickly.
//
// Run from anywhere (data/ is found in the build directory):
//   ./bench/kalvane_bench --benchmark_filter=LayerFrame --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <string>

#include "platform/platform.h"
#include "scenes/scenes.h"
#include "support/scene_bench.h"

namespace {

// The scenes before at a quarter second an order; the clock runs on.
const SceneBenchRun layerRun = {250, true, true, false};

void benchLayerScene(benchmark::State& state, int scene, bool gles) {
  if (!platformUseGles(gles)) {
    state.SkipWithError("this build has no OpenGL ES layer");
    return;
  }
  benchScene(state, scene, layerRun, 640, 480);
  benchCleanSlate();  // the next benchmark's context is made afresh
  platformUseGles(false);
}

int registerLayerFrames() {
  for (int scene = 0; scene < sceneCount; ++scene) {
    for (bool gles : {false, true}) {
      std::string name = std::string("LayerFrame/") + sceneLoops[scene]->name + "/640x480/" + (gles ? "gles" : "gl11");
      benchmark::RegisterBenchmark(name.c_str(), benchLayerScene, scene, gles)->Iterations(1)->Unit(benchmark::kSecond);
    }
  }
  return 0;
}

const int registered = registerLayerFrames();

}  // namespace
