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
// Run from anywhere: kalvane_bench --benchmark_filter='SceneFrame/(gears|knot|tube)|Tunnel'
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "mesh/tunnel.h"
#include "scenes/tube.h"
#include "support/scene_bench.h"

namespace {

// The scenes before at 250 ms an order; the switch back to 60 frames a
// second keeps the clock, and the rendering is timed on its own.
const SceneBenchRun middleRun = {250, true, true, false};

// SceneFrame/gears, /knot and /tube at both sizes.
const int registered = registerSceneFrames(3, 5, middleRun);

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
