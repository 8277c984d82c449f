// --gles where OpenGL ES 2 cannot be had: no EGL library, or a driver whose
// OpenGL ES stops below 2.0. Captures and live play both end with one line
// that says so, status 1, and nothing written. And where the context will
// not build one of the layer's shader variants: one line, once; a capture
// stops with status 1 before the first frame that lacks the drawing, keeping
// the frames before it with their sound; live play goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "faults/fault_run.h"
#include "support/files.h"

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

size_t linesWith(const std::string& text, const std::string& part) {
  size_t count = 0, at = 0;
  while ((at = text.find(part, at)) != std::string::npos) ++count, at += part.size();
  return count;
}

// Sample frames of a WAV's data (16-bit stereo), -1 when it is no WAV.
long long wavSampleFrames(const std::string& path) {
  std::string bytes = readFile(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return -1;
  auto u32 = [&](size_t at) {
    return (unsigned long long)(unsigned char)bytes[at] | (unsigned long long)(unsigned char)bytes[at + 1] << 8 |
           (unsigned long long)(unsigned char)bytes[at + 2] << 16 | (unsigned long long)(unsigned char)bytes[at + 3] << 24;
  };
  if (u32(40) + 44 != bytes.size()) return -1;
  return (long long)u32(40) / 4;
}

// The environment's test hook makes every variant with the feature fail to
// compile on the real ES context.
TEST(GlesFaults, AVariantThatWillNotBuildIsToldOnceAndEndsACapture) {
  const std::pair<std::string, std::string> broken = {"KALVANE_TEST_GLES_BROKEN", "smooth-line"};
  const std::string told = "the OpenGL ES context cannot compile the layer's shader";
  {
    SCOPED_TRACE("capture");
    FaultCall call;
    // Smooth lines come with the second scene, at 0:30.3.
    call.args = {"--gles", "--frames", "out", "--size", "160x120", "--fps", "10", "--start-at", "28", "--duration", "10"};
    call.env = {broken, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    call.timeoutSeconds = 300;
    std::string scratch = makeScratch("gles-variant");
    FaultRun run = runFault(scratch, call);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(linesWith(run.err, told), 1u) << run.err;
    EXPECT_NE(run.err.find("kalvane: capture failed: " + told), std::string::npos) << run.err;
    size_t frames = 0;
    std::vector<std::string> sounds;
    for (const std::string& name : filesUnder(scratch + "/out")) {
      frames += name.rfind("frame_", 0) == 0;
      if (name.rfind("audio", 0) == 0) sounds.push_back(name);
    }
    EXPECT_GT(frames, 10u) << "the frames before the fault are kept";
    EXPECT_LT(frames, 40u) << "and no frame after it";
    EXPECT_NE(run.err.find(std::to_string(frames) + " frames) is in out/"), std::string::npos) << run.err;
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(wavSampleFrames(scratch + "/out/" + sounds[0]), (long long)frames * 4410) << "with their sound";
    removeScratch(scratch);
  }
  {
    SCOPED_TRACE("live play");
    Screen screen;
    if (!startScreen(&screen)) {
      stopChild(screen.pid);
      GTEST_SKIP() << "no Xvfb to play on";
    }
    FaultCall call;
    call.args = {"--gles", "--window", "--nosound", "--size", "320x240", "--start-at", "28", "--duration", "4"};
    call.env = {broken, {"DISPLAY", screen.display}, {"WAYLAND_DISPLAY", ""}};
    call.timeoutSeconds = 120;
    std::string scratch = makeScratch("gles-variant-live");
    FaultRun run = runFault(scratch, call);
    stopChild(screen.pid);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesWith(run.err, told), 1u) << run.err;
    EXPECT_NE(run.err.find("kalvane: " + told), std::string::npos) << run.err;
    removeScratch(scratch);
  }
}

}  // namespace
