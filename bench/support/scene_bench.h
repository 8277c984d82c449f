// Scene frame-time benchmarks: the GL state the entry point leaves before the
// first scene, the show's timeline scripted order by order, and one scene
// timed frame by frame after the scenes before it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

// The show's pace: 5 s an order, 96 rows an order.
const uint32_t showMsPerOrder = 5000;

// The build directory (the parent of bench/), where data/ lives.
std::string buildDirectory();

// Undoes what any benchmark run before in this process may have left: the
// platform and its GL context shut down, no frame observer, swap hook, tick
// source or scripted position, the random stream and the music position
// restarted, and the build directory current. Every benchmark that runs the
// show or a scene starts with this. False if the directory is unreachable.
bool benchCleanSlate();

// Scripted position from now on: `order` first, one more every orderMs.
void playFromOrder(uint32_t order, uint32_t orderMs);

// Offscreen GL at the size, assets prepared, letterbox on, clock and random
// stream restarted, 60 frames a second, the timeline at order 0: the state
// the entry point leaves before the first scene. False without GL.
bool startShow(int width, int height);

// CPU time of the whole process, the GL's rasterising threads included.
double processCpuMs();

// The value at fraction p (0 to 1) of the sorted values; 0 when empty.
double percentile(std::vector<double> values, double p);

// How benchScene runs the scenes and what it reports beyond frames,
// median_ms, p99_ms, cpu_median_ms and cpu_p99_ms.
struct SceneBenchRun {
  uint32_t earlierMsPerOrder;  // the scenes before: ms an order at 20 frames a second
  bool keepClock;              // back to 60 frames a second without moving the clock
  bool timeRender;             // render_median_ms, render_p99_ms (render + glFinish)
  bool reportMax;              // max_ms
};

// Runs the scenes before chain index `scene` untimed, then `scene` timed
// frame by frame at width x height.
void benchScene(benchmark::State& state, int scene, const SceneBenchRun& run, int width, int height);

// The name every scene frame-time benchmark goes by:
// SceneFrame/<scene>/<width>x<height>.
std::string sceneFrameName(int scene, int width, int height);

// The two sizes every scene is timed at, with their p99 targets.
struct SceneBenchSize {
  int width, height;
  double targetMs;
};
const SceneBenchSize sceneBenchSizes[2] = {{640, 480, 16.7}, {1024, 768, 33.0}};

// Registers SceneFrame/<scene>/<size> for chain indices first..last through
// benchScene with `run`.
int registerSceneFrames(int first, int last, const SceneBenchRun& run);
