// Study mode: how long a seek takes to show its frame, from random moments
// to random moments of the show (its own data, 640x480, virtual time, no
// sound), and the memory the run keeps for it. Cold: the seeks begin at
// once, with checkpoints only where seeks have passed; prepared: the show
// first makes its checkpoints to the end, as it does while paused live.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "app/demo.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "study/study.h"
#include "support/scene_bench.h"

namespace {

typedef std::chrono::steady_clock Clock;

int seeksWanted = 50;
int seeksDone = 0;
std::mt19937_64 chooser;
Clock::time_point asked;
std::vector<double> seekMs;
bool firstPause = true;
bool prepareFirst = false;
bool preparing = false;
double prepareMs = 0;

// Resident memory of the process in kB.
long residentKb() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (fgets(line, sizeof line, f))
    if (!strncmp(line, "VmRSS:", 6)) kb = atol(line + 6);
  fclose(f);
  return kb;
}
long residentAtFirstPause = 0;
size_t studyBytes = 0;

void seekAgain() {
  Clock::time_point now = Clock::now();
  if (firstPause) {
    firstPause = false;
    residentAtFirstPause = residentKb();
    if (prepareFirst) {
      preparing = true;
      asked = Clock::now();
      studyPrepare();
      return;
    }
  } else if (preparing) {
    preparing = false;
    prepareMs = std::chrono::duration<double, std::milli>(now - asked).count();
  } else {
    seekMs.push_back(std::chrono::duration<double, std::milli>(now - asked).count());
  }
  if (seeksDone >= seeksWanted) {
    studyBytes = studyKeptBytes();
    platformPostMessage(msgClose);
    return;
  }
  ++seeksDone;
  uint64_t first = studySceneStart(1) ? studySceneStart(1) : 2;
  uint64_t end = studyEstimatedEnd();
  std::uniform_int_distribution<uint64_t> pick(first, end > first + 120 ? end - 60 : first);
  asked = Clock::now();
  studySeekFrame(pick(chooser));
}

// Pauses straight after the first frame of the chain; every seek is made
// from where the one before arrived.
bool pausePressed = false;
void pauseAtOnce(const SceneLoop&) {
  if (!pausePressed && !studyPaused()) {
    pausePressed = true;
    studyCommand(studyTogglePause);
  }
}

void BM_StudySeek(benchmark::State& state) {
  if (!benchCleanSlate()) {
    state.SkipWithError("no build directory");
    return;
  }
  seeksWanted = int(state.range(0));
  prepareFirst = state.range(1) != 0;
  prepareMs = 0;
  // A shorter run to look at (profiling): KALVANE_STUDY_SEEKS=N.
  if (const char* n = getenv("KALVANE_STUDY_SEEKS")) seeksWanted = atoi(n) > 0 ? atoi(n) : seeksWanted;
  for (auto _ : state) {
    seeksDone = 0;
    seekMs.clear();
    firstPause = true;
    pausePressed = false;
    chooser.seed(27);
    setDefaultSettings();
    screenWidth = 640;
    screenHeight = 480;
    windowMode = 2;
    soundDevice = -2;
    platformShutdown();
    platformSetFrameRate(60, 1);
    platformResetVirtualClock(0);
    resetRandom();
    long before = residentKb();
    setStudyMode(true);
    setStudyPauseScript(seekAgain);
    setFrameObserver(pauseAtOnce);
    runShow(platformVirtual);
    setFrameObserver(nullptr);
    setStudyPauseScript(nullptr);
    setStudyMode(false);
    state.counters["start_rss_mb"] = double(before) / 1024.0;
    state.counters["rss_growth_mb"] = double(residentKb() - residentAtFirstPause) / 1024.0;
  }
  state.counters["seeks"] = double(seekMs.size());
  state.counters["median_ms"] = percentile(seekMs, 0.5);
  state.counters["p95_ms"] = percentile(seekMs, 0.95);
  state.counters["max_ms"] = percentile(seekMs, 1.0);
  // What study mode itself keeps (the top of the chain, the music's
  // remembered positions and its copy of the module), at the last seek;
  // rss_growth_mb is the whole process's, GL driver included.
  state.counters["study_kept_mb"] = double(studyBytes) / (1024.0 * 1024.0);
  if (prepareFirst) state.counters["prepare_s"] = prepareMs / 1000.0;
}
BENCHMARK(BM_StudySeek)
    ->ArgNames({"seeks", "prepared"})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
