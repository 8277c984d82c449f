// The cost of showing the fullscreen picture scaled: drawing the frame from
// its render size into a 1920x1080 window with linear filtering and clearing
// the bars, on the offscreen (software) GL. Target: at most 2 ms a frame.
// Reported per frame as median_ms and p99_ms.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/platform.h"
#include "platform/present.h"

namespace {

const int screenW = 1920, screenH = 1080;

void BM_ShowScaledAt1920x1080(benchmark::State& state) {
  const int renderW = int(state.range(0)), renderH = int(state.range(1));
  platformShutdown();
  if (!platformInit(platformVirtual) || !platformCreateWindow("bench", screenW, screenH, false) ||
      platformCreateGLContext() != 0) {
    platformShutdown();
    state.SkipWithError("no GL");
    return;
  }
  if (!presentStart(renderW, renderH)) {
    platformShutdown();
    state.SkipWithError("no framebuffer objects");
    return;
  }
  std::vector<double> frameMs;
  int frame = 0;
  for (auto _ : state) {
    // A new picture every frame, drawn outside the measured time.
    float shade = float(frame++ % 200) / 200.0f;
    glClearColor(shade, 0.5f, 1.0f - shade, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    auto start = std::chrono::steady_clock::now();
    presentFrame(screenW, screenH);
    glFinish();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    frameMs.push_back(seconds * 1000.0);
  }
  presentStop();
  platformShutdown();
  if (frameMs.empty()) return;
  std::sort(frameMs.begin(), frameMs.end());
  state.counters["median_ms"] = frameMs[frameMs.size() / 2];
  state.counters["p99_ms"] = frameMs[std::min(frameMs.size() - 1, frameMs.size() * 99 / 100)];
}
BENCHMARK(BM_ShowScaledAt1920x1080)
    ->Args({320, 240})
    ->Args({640, 480})
    ->Args({1024, 768})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
