/*
 * Times one scene of the show offscreen on the virtual clock. startShow rebuilds the state the
 * entry point leaves before the first scene. The earlier scenes then run untimed at 20 frames a
 * second against a scripted music timeline, and the chosen scene runs at 60 while a frame observer
 * records wall and CPU time between swaps. The timing vectors, lastSwap and sceneRender are
 * file-level state shared by benchScene, timeFrame and timedRender, so only one scene can be
 * measured at a time. Percentiles of those vectors become the counters.
 */
#include "support/scene_bench.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unistd.h>

#include "app/demo.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "render/view.h"
#include "scenes/scenes.h"

namespace {

const uint32_t rowsPerOrder = 96;

uint32_t playStart = 0;
uint32_t firstOrder = 0;
uint32_t msPerOrder = showMsPerOrder;

// The position packs the order in the low 16 bits and the row above them. With msPerOrder 5000,
// firstOrder 0 and 7500 ms since playStart, the order is 1 and the row is 2500*96/5000 = 48,
// giving 1 | 48<<16.
uint32_t showTimeline(uint32_t) {
  uint32_t ms = platformTicks() - playStart;
  uint32_t order = firstOrder + ms / msPerOrder;
  uint32_t row = (ms % msPerOrder) * rowsPerOrder / msPerOrder;
  return order | row << 16;
}

// The virtual clock counts swapped frames at the current rate; a new rate
// must not move it.
void setFrameRateKeepingClock(uint32_t num, uint32_t den) {
  // If the new rate reads back fewer ticks, the clock is moved on by the difference so the
  // scripted timeline never steps back. A rate that reads back more ticks is left as it is.
  uint32_t before = platformTicks();
  platformSetFrameRate(num, den);
  uint32_t after = platformTicks();
  if (after < before) platformAdvanceClock(before - after);
}

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Cleared at each run of benchScene, so the counters describe the last iteration only. renderMs is
// filled only when the render is wrapped by timedRender.
std::vector<double> frameMs, frameCpuMs, renderMs;
std::chrono::steady_clock::time_point lastSwap;
double lastSwapCpu = 0;
void (*sceneRender)() = nullptr;

void timedRender() {
  auto start = std::chrono::steady_clock::now();
  // sceneRender must already hold the scene's own render. The glFinish makes the time include the
  // GL's work, not just its submission.
  sceneRender();
  glFinish();
  renderMs.push_back(msSince(start));
}

// After each swap: the glFinish stands in for the display's swap.
void timeFrame(const SceneLoop&) {
  glFinish();
  auto now = std::chrono::steady_clock::now();
  double cpu = processCpuMs();
  // The first entry spans from the reset in benchScene through the scene's set-up, which is why
  // afterFirst drops it.
  frameMs.push_back(std::chrono::duration<double, std::milli>(now - lastSwap).count());
  frameCpuMs.push_back(cpu - lastSwapCpu);
  lastSwap = now;
  lastSwapCpu = cpu;
}

// The values after the first frame, which also carries the scene's set-up.
std::vector<double> afterFirst(const std::vector<double>& values, size_t skip) {
  // The min keeps the start inside the vector when skip exceeds the count.
  return std::vector<double>(values.begin() + std::min(skip, values.size()), values.end());
}

}  // namespace

std::string buildDirectory() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  std::string exe(path);
  // Two levels up from the executable: its folder, then that folder's parent.
  std::string dir = exe.substr(0, exe.find_last_of('/'));
  return dir.substr(0, dir.find_last_of('/'));
}

void playFromOrder(uint32_t order, uint32_t orderMs) {
  playStart = platformTicks();
  firstOrder = order;
  msPerOrder = orderMs;
}

bool benchCleanSlate() {
  setFrameObserver(nullptr);
  platformSetSwapHook(nullptr);
  platformSetContextCloseHook(nullptr);
  platformSetTickSource(nullptr);
  audioSetPositionScript(nullptr);
  audioFree();
  platformShutdown();
  platformClearMessages();
  resetRandom();
  musicPosition = musicOrder = musicRow = 0;
  // The data/ paths are relative, so the build directory must be current before anything loads.
  return chdir(buildDirectory().c_str()) == 0;
}

bool startShow(int width, int height) {
  if (!benchCleanSlate()) return false;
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
  // The scissor box is set only when letterboxFor asks for one, but the test is enabled either
  // way.
  if (letterboxFor(width, box)) glScissor(box[0], box[1], box[2], box[3]);
  glEnable(GL_SCISSOR_TEST);
  resetRandom();
  musicPosition = musicOrder = musicRow = 0;
  resetStartTick();
  // The timeline starts at order 0 from now, after the start tick has been reset.
  playFromOrder(0, showMsPerOrder);
  return true;
}

double processCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Rounded index into the sorted copy. For 10 values, p 0.99 gives 9.41, so index 9, and p 0.5
  // gives 5.0, so index 5. The min keeps p above 1 inside the vector.
  size_t i = size_t(p * double(values.size() - 1) + 0.5);
  return values[std::min(i, values.size() - 1)];
}

std::string sceneFrameName(int scene, int width, int height) {
  return std::string("SceneFrame/") + sceneLoops[scene]->name + "/" + std::to_string(width) + "x" +
         std::to_string(height);
}

// Each scene from first to last gets one benchmark per entry of sceneBenchSizes, each run for a
// single iteration.
int registerSceneFrames(int first, int last, const SceneBenchRun& run) {
  for (int scene = first; scene <= last; ++scene)
    for (const SceneBenchSize& size : sceneBenchSizes)
      benchmark::RegisterBenchmark(sceneFrameName(scene, size.width, size.height).c_str(), benchScene, scene, run,
                                   size.width, size.height)
          ->Iterations(1)
          ->Unit(benchmark::kSecond);
  return 0;
}

void benchScene(benchmark::State& state, int scene, const SceneBenchRun& run, int width, int height) {
  for (auto _ : state) {
    state.PauseTiming();
    if (!startShow(width, height)) {
      state.SkipWithError("no offscreen GL");
      return;
    }
    // The catch-up runs at 20 frames a second with orders lasting run.earlierMsPerOrder. Each
    // earlier chain entry must return 1, or the run is skipped.
    platformSetFrameRate(20, 1);
    playFromOrder(0, run.earlierMsPerOrder);
    for (int i = 0; i < scene; ++i) {
      if (sceneChain[i]() != 1) {
        state.SkipWithError("an earlier scene did not end");
        return;
      }
    }
    if (run.keepClock)
      setFrameRateKeepingClock(60, 1);
    else
      platformSetFrameRate(60, 1);
    // The timeline is re-based at the order the earlier scenes reached, now at the show's own
    // pace.
    playFromOrder(musicOrder, showMsPerOrder);

    // The scene's own loop, its render timed on its own when asked for.
    SceneLoop timed = *sceneLoops[scene];
    if (run.timeRender) {
      sceneRender = timed.render;
      timed.render = timedRender;
    }
    frameMs.clear();
    frameCpuMs.clear();
    renderMs.clear();
    setFrameObserver(timeFrame);
    glFinish();
    lastSwap = std::chrono::steady_clock::now();
    lastSwapCpu = processCpuMs();
    state.ResumeTiming();
    // Timing is paused around everything else, so the framework's time covers only this call.
    int ended = run.timeRender ? runScene(timed) : sceneChain[scene]();
    state.PauseTiming();
    setFrameObserver(nullptr);
    if (ended != 1) state.SkipWithError("the scene did not end");
    state.ResumeTiming();
  }
  // The first frame is dropped only when there is more than one.
  size_t skip = frameMs.size() > 1 ? 1 : 0;
  std::vector<double> frames = afterFirst(frameMs, skip);
  std::vector<double> cpu = afterFirst(frameCpuMs, skip);
  state.counters["frames"] = double(frames.size());
  state.counters["median_ms"] = percentile(frames, 0.5);
  state.counters["p99_ms"] = percentile(frames, 0.99);
  if (run.reportMax) state.counters["max_ms"] = percentile(frames, 1.0);
  if (run.timeRender) {
    std::vector<double> render = afterFirst(renderMs, skip);
    state.counters["render_median_ms"] = percentile(render, 0.5);
    state.counters["render_p99_ms"] = percentile(render, 0.99);
  }
  // On a loaded machine the wall times include waiting for a core; the CPU
  // time per frame (all threads) is what the frame itself costs.
  state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = percentile(cpu, 0.99);
  // A width equal to the first size's picks its 16.7 ms target; any other width gets the second
  // size's.
  state.counters["target_ms"] = width == sceneBenchSizes[0].width ? sceneBenchSizes[0].targetMs : sceneBenchSizes[1].targetMs;
}
