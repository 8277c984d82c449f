// Start-up (process state to the first frame of the first scene, no dialog)
// and the frame loop's own cost per frame, both in virtual mode.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/demo.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "platform/audio.h"
#include "scenes/scenes.h"
#include "support/scene_bench.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point firstFrameAt;
bool sawFirstFrame = false;

void stopAtFirstFrame(const SceneLoop&) {
  if (!sawFirstFrame) {
    firstFrameAt = Clock::now();
    sawFirstFrame = true;
    platformPostMessage(msgKeyDown, keyEscape);
  }
}

// Runs in the build directory, where data/ holds the generated files.
void BM_StartUpToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    if (!benchCleanSlate()) {
      state.SkipWithError("no build directory");
      break;
    }
    setDefaultSettings();
    windowMode = 2;
    soundDevice = -2;
    sawFirstFrame = false;
    setFrameObserver(stopAtFirstFrame);
    platformResetVirtualClock(0);
    Clock::time_point start = Clock::now();
    runShow(platformVirtual);
    setFrameObserver(nullptr);
    if (!sawFirstFrame) {
      state.SkipWithError("the show did not reach its first frame (data/ missing?)");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(firstFrameAt - start).count());
  }
}
BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int framesLeft = 0;
int emptyFinished() { return --framesLeft <= 0; }
void emptyRender() {}

// The loop alone: pump, two clock readings, one step, position read, swap.
void BM_FrameLoopPerFrame(benchmark::State& state) {
  benchCleanSlate();
  platformInit(platformVirtual);
  platformCreateWindow("bench", 64, 48, false);
  platformCreateGLContext();
  audioInit(audioNoSound);
  const int frames = 1000;
  for (auto _ : state) {
    framesLeft = frames;
    SceneLoop loop = {"empty", readAfterSteps, 0, 0, nullptr, nullptr, nullptr, emptyRender,
                      nullptr, nullptr, emptyFinished, nullptr};
    runScene(loop);
  }
  state.SetItemsProcessed(state.iterations() * frames);
  audioFree();
  platformShutdown();
}
BENCHMARK(BM_FrameLoopPerFrame)->Unit(benchmark::kMillisecond);

}  // namespace
