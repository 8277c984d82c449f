// Frame times of the last four scenes (pipes, tori, helix, credits) at
// 640x480 and 1024x768 in virtual mode, on the project's own module, with
// every scene before them run first so that each starts from the state the
// chain leaves. Reported per scene: median and 99th-percentile frame time,
// and the median time of the frame's update steps and of its drawing (the
// drawing waits for the GL to finish, so the software renderer's work is
// counted there), and the median and 99th percentile of the process's CPU
// time per frame, which other work on a shared machine does not inflate.
//
// Run from anywhere (data/ is found in the build directory):
//   ./bench/kalvane_bench --benchmark_filter=SceneFrame
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "app/demo.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "platform/audio.h"
#include "render/texturebank.h"
#include "render/view.h"
#include "scenes/scenes.h"
#include "support/scene_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct FrameCost {
  double frameMs, stepsMs, renderMs, cpuMs;
};

struct ShowCosts {
  bool ran = false;
  std::vector<FrameCost> frames[sceneCount];
};

// The scene being timed and what its current frame has cost so far.
const SceneLoop* timed = nullptr;
int timedIndex = 0;
ShowCosts* costs = nullptr;
double stepsMs = 0, renderMs = 0;
Clock::time_point frameStart;
double frameStartCpu = 0;
bool firstFrame = true;

void timedStep() {
  Clock::time_point t = Clock::now();
  timed->step();
  stepsMs += msSince(t);
}

void timedRender() {
  Clock::time_point t = Clock::now();
  timed->render();
  glFinish();
  renderMs += msSince(t);
}

void frameDone(const SceneLoop&) {
  // The first frame of a scene also carries its set-up: left out.
  double cpu = processCpuMs();
  if (!firstFrame)
    costs->frames[timedIndex].push_back({msSince(frameStart), stepsMs, renderMs, cpu - frameStartCpu});
  firstFrame = false;
  stepsMs = renderMs = 0;
  frameStart = Clock::now();
  frameStartCpu = cpu;
}

// The entry point's second half with the show's own scene loops, each run
// through timing wrappers that call the scene's own routines.
bool runTimedShow(int width, int height, ShowCosts* out) {
  if (!benchCleanSlate()) return false;
  setDefaultSettings();
  windowMode = 2;
  soundDevice = audioNoSound;
  screenWidth = width;
  screenHeight = height;
  platformSetWindowProc(windowProcedure);
  platformClearMessages();
  if (!platformInit(platformVirtual)) return false;
  platformResetVirtualClock(0);
  platformSetFrameRate(60, 1);
  if (!platformCreateWindow("bench", width, height, false)) return false;
  createGLContext();
  if (!platformHasGLContext()) return false;
  platformShowWindow();

  glClear(GL_COLOR_BUFFER_BIT);
  platformSwapBuffers();
  glClear(GL_COLOR_BUFFER_BIT);
  beginOrtho2D();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, bannerTexture);
  drawTexturedRect(64, 176, 512, 128, bannerTexture);
  platformSwapBuffers();
  prepareAssets();
  if (!startMusic()) return false;
  int box[4];
  if (letterboxFor(screenWidth, box)) glScissor(box[0], box[1], box[2], box[3]);
  glEnable(GL_SCISSOR_TEST);
  resetStartTick();

  costs = out;
  setFrameObserver(frameDone);
  bool ended = true;
  for (int i = 0; i < sceneCount && ended; ++i) {
    SceneLoop loop = *sceneLoops[i];
    timed = sceneLoops[i];
    timedIndex = i;
    if (loop.step) loop.step = timedStep;
    if (loop.render) loop.render = timedRender;
    firstFrame = true;
    stepsMs = renderMs = 0;
    frameStart = Clock::now();
    frameStartCpu = processCpuMs();
    ended = runScene(loop) == 1;
  }
  setFrameObserver(nullptr);
  platformSendMessage(msgClose);
  cleanUp();
  platformShutdown();
  return ended;
}

const ShowCosts* showAt(int width, int height) {
  static std::map<int, ShowCosts> shows;
  ShowCosts& show = shows[width];
  if (!show.ran) {
    show.ran = true;
    if (!runTimedShow(width, height, &show)) return nullptr;
  }
  return &show;
}

void sceneFrame(benchmark::State& state, int scene, int width, int height) {
  const ShowCosts* show = showAt(width, height);
  if (!show || show->frames[scene].empty()) {
    state.SkipWithError("the show did not run (no GL, or no data/ in the build directory)");
    for (auto _ : state) {
    }
    return;
  }
  const std::vector<FrameCost>& frames = show->frames[scene];
  std::vector<double> total, steps, render, cpu;
  for (const FrameCost& f : frames) {
    total.push_back(f.frameMs);
    steps.push_back(f.stepsMs);
    render.push_back(f.renderMs);
    cpu.push_back(f.cpuMs);
  }
  double median = percentile(total, 0.5);
  for (auto _ : state) state.SetIterationTime(median / 1000.0);
  state.counters["frames"] = double(frames.size());
  state.counters["median_ms"] = median;
  state.counters["p99_ms"] = percentile(total, 0.99);
  state.counters["steps_ms"] = percentile(steps, 0.5);
  state.counters["draw_ms"] = percentile(render, 0.5);
  state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
  state.counters["target_ms"] = width == sceneBenchSizes[0].width ? sceneBenchSizes[0].targetMs : sceneBenchSizes[1].targetMs;
}

const int registered = [] {
  for (int scene = 6; scene < sceneCount; ++scene)
    for (const SceneBenchSize& size : sceneBenchSizes) {
      benchmark::RegisterBenchmark(sceneFrameName(scene, size.width, size.height).c_str(), sceneFrame, scene,
                                   size.width, size.height)
          ->UseManualTime()
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  return 0;
}();

}  // namespace
