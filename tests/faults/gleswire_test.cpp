// --gles where OpenGL ES 2 cannot be had: no EGL library, or a driver whose
// OpenGL ES stops below 2.0. Captures and live play both end with one line
// that says so, status 1, and nothing written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "faults/fault_run.h"

namespace {

size_t lineCount(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// A private X server for the live rows, stopped by its id.
struct Screen {
  pid_t pid = -1;
  std::string display;
};

bool startScreen(Screen* screen) {
  int number = 180 + int(getpid() % 600);
  screen->display = ":" + std::to_string(number);
  std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  screen->pid = startChild({"Xvfb", screen->display, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
  struct stat st;
  return screen->pid > 0 && waitFor([&] { return stat(socket.c_str(), &st) == 0; }, 10.0);
}

TEST(GlesFaults, NoOpenGLES2GivesOneLineStatusOneAndNothingWritten) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool live;
    std::string says;  // the line's start
  };
  const std::vector<std::pair<std::string, std::string>> noEgl = {{"SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so.1"}};
  const std::vector<std::pair<std::string, std::string>> esBelowTwo = {{"MESA_GLES_VERSION_OVERRIDE", "1.1"}};
  const Row rows[] = {
      {"capture, no EGL", {"--gles", "--frames", "out", "--duration", "1"}, noEgl, false,
       "kalvane: --gles: no OpenGL ES 2 here ("},
      {"capture, ES 1.1 only", {"--gles", "--capture", "show.mp4", "--duration", "1"}, esBelowTwo, false,
       "kalvane: --gles: no OpenGL ES 2 context here ("},
      {"play, no EGL", {"--gles", "--window", "--nosound"}, noEgl, true,
       "kalvane: Graphics error: --gles: no OpenGL ES 2 here ("},
      {"play, ES 1.1 only", {"--gles", "--window", "--nosound"}, esBelowTwo, true,
       "kalvane: Graphics error: --gles: no OpenGL ES 2 context here ("},
  };
  Screen screen;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FaultCall call;
    call.args = row.args;
    call.env = row.env;
    call.timeoutSeconds = 60;
    if (row.live) {
      if (screen.pid < 0 && !startScreen(&screen)) {
        stopChild(screen.pid);
        GTEST_SKIP() << "no Xvfb to play on";
      }
      call.env.push_back({"DISPLAY", screen.display});
      call.env.push_back({"WAYLAND_DISPLAY", ""});
    } else {
      call.env.push_back({"DISPLAY", ""});
      call.env.push_back({"WAYLAND_DISPLAY", ""});
    }
    std::string scratch = makeScratch("gles-fault");
    std::vector<std::string> before = filesUnder(scratch);
    FaultRun run = runFault(scratch, call);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(row.says, 0), 0u) << run.err;
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    EXPECT_EQ(filesUnder(scratch), before);
    removeScratch(scratch);
  }
  stopChild(screen.pid);
}

}  // namespace
