// Frame times of the opening three scenes (swarm, blob, cross) on the
// offscreen software GL, in virtual mode at 60 frames a second with the
// music position scripted on the show's timeline (5 s an order, 96 rows).
// Each scene runs in full after the ones before it, so it starts from the GL
// state and random stream they leave. Reported per scene: median and 99th
// percentile of the wall time from one buffer swap to the next (update
// steps, rendering, and a glFinish standing in for the display's swap).
// Targets: 99th percentile under 16.7 ms at 640x480, under 33 ms at 1024x768.
//
// Run from anywhere: kalvane_bench --benchmark_filter='SceneFrame/(swarm|blob|cross)'
#include <benchmark/benchmark.h>

#include "support/scene_bench.h"

namespace {

// The scenes before at a second an order (20 frames a second): long enough
// for their fades to end as in the show.
const SceneBenchRun openingRun = {1000, false, false, true};

// SceneFrame/swarm, /blob and /cross at both sizes.
const int registered = registerSceneFrames(0, 2, openingRun);

}  // namespace
