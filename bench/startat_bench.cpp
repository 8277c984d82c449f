// Starting anywhere: how fast the show catches up (show seconds per wall
// second, drawing nothing) and how captures of pieces share the machine's
// cores (the whole show at 1280x960 with one or two pieces at once). Runs
// from the build folder, with the show's own data.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "show/shell.h"
#include "show/startat.h"
#include "app/cli.h"
#include "app/demo.h"
#include "capture/capture.h"

namespace {

// The build folder (where data/ and the program are), made current.
std::string buildDir() {
  static std::string dir;
  if (!dir.empty()) return dir;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return dir = ".";
  exe[n] = 0;
  std::string here = exe;
  here = here.substr(0, here.rfind('/'));
  dir = here.substr(0, here.rfind('/'));
  if (chdir(dir.c_str()) != 0) dir = ".";
  return dir;
}

double cpuSeconds(int who) {
  struct rusage usage;
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Catch-up from the start to the first frame of the credits at 640x480 and
// 60 fps; the one frame after it is rendered and dropped.
void BM_CatchUpToCredits(benchmark::State& state) {
  buildDir();
  CommandLine line;
  line.width = 640;
  line.height = 480;
  line.sizeGiven = true;
  line.capturePath = "unused.mp4";
  std::string error;
  parseStartAt("scene:10", &line.startAt, &error);
  line.durationSeconds = 1.0 / 60;
  CaptureReport report;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    setDefaultSettings();
    soundDevice = -2;
    double before = cpuSeconds(RUSAGE_SELF);
    auto began = std::chrono::steady_clock::now();
    if (runCaptureReport(line, runShow, &report, true) != 0) state.SkipWithError("capture failed");
    // The whole run: start-up, the catch-up and the one frame after it (the
    // capture forgets its catch-up time when it ends).
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    cpu = cpuSeconds(RUSAGE_SELF) - before;
  }
  double shown = double(report.firstFrame) / 60.0;
  state.counters["show_s"] = shown;
  state.counters["catchup_wall_s"] = wall;
  state.counters["x_realtime"] = wall > 0 ? shown / wall : 0;
  // Load-independent: show seconds per CPU second (the whole run).
  state.counters["x_realtime_per_cpu"] = cpu > 0 ? shown / cpu : 0;
}
BENCHMARK(BM_CatchUpToCredits)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Arg: pieces at once. Each piece is a real capture (H.264 + AAC) of the
// same ten seconds in the middle of the show at 1280x960, started at once
// as separate processes the way capture-parallel.sh starts them; the catch-up
// to the span is measured apart and left out. Throughput in show seconds per
// wall second gives the whole show's time with that many pieces.
void BM_PiecesAtOnce1280(benchmark::State& state) {
  std::string dir = buildDir();
  const int pieces = int(state.range(0));
  const double span = 10.0;
  const char* start = "150";  // the tube flight and the pipes: an average stretch
  double wall = 0, catchUp = 0, cpu = 0;
  for (auto _ : state) {
    std::vector<pid_t> children;
    std::vector<std::string> logs;
    double before = cpuSeconds(RUSAGE_CHILDREN);
    auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < pieces; ++i) {
      std::string out = dir + "/bench-piece" + std::to_string(i) + ".mp4";
      logs.push_back(dir + "/bench-piece" + std::to_string(i) + ".log");
      std::string command = "exec timeout 3600 " + dir + "/kalvane --capture " + out + " --size 1280x960 --start-at " +
                            start + " --duration " + std::to_string(span) + " 2> " + logs.back();
      pid_t pid = fork();
      if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
        _exit(127);
      }
      children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    if (!ok) state.SkipWithError("a piece failed");
    // The catch-up each piece reports ("caught up ... in X s"): the longest.
    for (const std::string& log : logs) {
      FILE* f = fopen(log.c_str(), "r");
      char line[512];
      while (f && fgets(line, sizeof line, f)) {
        const char* at = strstr(line, ") in ");
        double s = 0;
        if (strstr(line, "caught up") && at && sscanf(at + 5, "%lf", &s) == 1 && s > catchUp) catchUp = s;
      }
      if (f) fclose(f);
      unlink(log.c_str());
    }
    for (int i = 0; i < pieces; ++i) unlink((dir + "/bench-piece" + std::to_string(i) + ".mp4").c_str());
  }
  double rendering = wall - catchUp;
  state.counters["wall_s"] = wall;
  state.counters["catchup_wall_s"] = catchUp;
  state.counters["show_s_per_wall_s"] = rendering > 0 ? pieces * span / rendering : 0;
  state.counters["cpu_s"] = cpu;
}
BENCHMARK(BM_PiecesAtOnce1280)->ArgName("pieces")->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
