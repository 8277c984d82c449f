// Starting anywhere: a run that starts part-way shows exactly the frames and
// the audio of a whole run from that frame on, pieces join into the whole
// capture, live play takes over after the catch-up, and bad starts are
// refused.
#include <GL/gl.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/cli.h"
#include "support/quiet_capture.h"
#include "support/scratch.h"
#include "app/demo.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "show/startat.h"
#include "capture/capture.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/png.h"
#include "scenes/scenes.h"
#include "support/gl_fixture.h"
#include "support/test_module.h"

namespace {

// The scene (1 to 10) of every frame of the run being logged.
std::vector<int> sceneOfFrame;

void logScene(const SceneLoop& scene) {
  uint64_t frame = platformFrameCount() - 1;
  if (sceneOfFrame.size() <= frame) sceneOfFrame.resize(size_t(frame) + 1, 0);
  for (int i = 0; i < sceneCount; ++i)
    if (sceneLoops[i] == &scene) sceneOfFrame[size_t(frame)] = i + 1;
}

// Frames are summed, not written, unless the line names a place.
Outcome capture(const CommandLine& line) {
  CommandLine run = line;
  bool discard = run.capturePath.empty() && run.framesDir.empty();
  if (discard) run.capturePath = "unused.mp4";
  return captureQuietly(run, discard);
}

// Output of a shell command, bounded in time.
std::string shell(const std::string& command, int* status = nullptr) {
  std::string text;
  FILE* p = popen(("timeout 900 " + command + " 2>&1").c_str(), "r");
  if (!p) return text;
  char buffer[1024];
  while (fgets(buffer, sizeof buffer, p)) text += buffer;
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return text;
}

class StartAtTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::string dir;  // the scratch folder

  void SetUp() override {
    ASSERT_TRUE(enterScratchFolder("startat", &scratch));
    dir = scratch.path;
    // 640 ms an order: the whole chain, credits included, in about 70 s.
    ASSERT_TRUE(writeTestModule("data/tunepak.xm", 64, 1, 250));
    setDefaultSettings();
  }
  void TearDown() override {
    setFrameObserver(nullptr);
    clearStartAt();
    ASSERT_TRUE(leaveScratchFolder(scratch));
  }

  static CommandLine run320(unsigned fps) {
    CommandLine line;
    line.width = 320;
    line.height = 240;
    line.sizeGiven = true;
    line.fpsNum = fps;
    line.fpsDen = 1;
    return line;
  }
};

TEST(StartAtParse, TimesAndScenes) {
  struct Case {
    const char* text;
    int kind;  // startNone: refused
    double seconds;
    int scene;
  } cases[] = {
      {"95", startSeconds, 95, 0},       {"95.5", startSeconds, 95.5, 0}, {"0", startSeconds, 0, 0},
      {"1:35", startSeconds, 95, 0},     {"1:35.25", startSeconds, 95.25, 0},
      {"0:07", startSeconds, 7, 0},      {"scene:1", startScene, 0, 1},   {"scene:10", startScene, 0, 10},
      {"-1", startNone, 0, 0},           {"-0:05", startNone, 0, 0},      {"scene:0", startNone, 0, 0},
      {"scene:11", startNone, 0, 0},     {"scene:", startNone, 0, 0},     {"scene:-3", startNone, 0, 0},
      {"1:60", startNone, 0, 0},         {"1:5", startNone, 0, 0},        {":30", startNone, 0, 0},
      {"abc", startNone, 0, 0},          {"95s", startNone, 0, 0},        {"", startNone, 0, 0},
      {"nan", startNone, 0, 0},          {"inf", startNone, 0, 0},        {"1e9", startNone, 0, 0},
      // Plain decimal only: no hex, exponent, spaces or bare fraction after the colon.
      {"0x10", startNone, 0, 0},         {"1e2", startNone, 0, 0},        {" 95", startNone, 0, 0},
      {"95 ", startNone, 0, 0},          {"1:.5", startNone, 0, 0},       {"1:0x5", startNone, 0, 0},
      {"1:5.5", startNone, 0, 0},        {"1.2.3", startNone, 0, 0},      {".5", startSeconds, 0.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StartAt at;
    std::string error;
    bool ok = parseStartAt(c.text, &at, &error);
    ASSERT_EQ(ok, c.kind != startNone) << error;
    if (!ok) {
      // One line that names what was given.
      EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(at.kind, c.kind);
    EXPECT_DOUBLE_EQ(at.seconds, c.seconds);
    EXPECT_EQ(at.scene, c.scene);
  }
  // A start written as a frame's time lands on that frame, also at rates
  // whose frame times have no exact decimals.
  EXPECT_EQ(frameAtOrAfter(1001.0 / 60000.0 * 7, 60000, 1001), 7u);
  EXPECT_EQ(frameAtOrAfter(0.5, 60, 1), 30u);
  EXPECT_EQ(frameAtOrAfter(0.501, 60, 1), 31u);
}

TEST_F(StartAtTest, BadStartsEndWithStatusTwo) {
  // On the command line: one line and status 2, before anything runs.
  std::string program = KALVANE_PROGRAM;
  for (const char* when : {"-5", "scene:0", "scene:11", "later"}) {
    int status = 0;
    std::string text = shell(program + " --frames out --start-at '" + std::string(when) + "'", &status);
    EXPECT_EQ(status, 2) << when << ": " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("bad start"), std::string::npos) << text;
  }
  // Past the end of the show: found once the music is known.
  CommandLine line = run320(10);
  std::string error;
  ASSERT_TRUE(parseStartAt("20:00", &line.startAt, &error));
  Outcome run = capture(line);
  EXPECT_EQ(run.status, 2) << run.errors;
  EXPECT_NE(run.errors.find("past the end of the show"), std::string::npos) << run.errors;
  EXPECT_EQ(run.report.frames, 0u);
}

// Ctrl-C during the catch-up ends the run as it ends a capture: nothing is
// written, status 130.
void interruptWhileCatchingUp(const SceneLoop&) {
  if (catchingUp() && showFrame() == 100) raise(SIGINT);
}

TEST_F(StartAtTest, CtrlCEndsTheCatchUp) {
  CommandLine line = run320(10);
  std::string error;
  ASSERT_TRUE(parseStartAt("scene:10", &line.startAt, &error));
  line.framesDir = dir + "/stopped";
  setFrameObserver(interruptWhileCatchingUp);
  Outcome run = capture(line);
  setFrameObserver(nullptr);
  EXPECT_EQ(run.status, 130) << run.errors;
  EXPECT_EQ(run.report.frames, 0u);
  EXPECT_NE(run.errors.find("nothing was written"), std::string::npos) << run.errors;
  struct stat st;
  EXPECT_NE(stat((line.framesDir + "/audio.wav").c_str(), &st), 0);
}

// Pieces equal the whole: in the middle of scenes with state carried from
// frame to frame or from earlier scenes, and at a scene's first frame, at two
// frame rates.
TEST_F(StartAtTest, PiecesEqualTheWholeRun) {
  enum Where { middle, firstFrame, lastSecond };
  struct Piece {
    int scene;
    int where;
    double duration;  // 0: to the end of the show
    const char* why;
  };
  const Piece pieces[] = {
      {4, middle, 0.5, "gears: the 10-ms tick clock and the streaks"},
      {5, middle, 0.5, "knot: its light comes from the gears' last streak"},
      {8, middle, 0.5, "torus crosses: the 10-ms tick clock"},
      {9, middle, 0.5, "photo helix: its running spin"},
      {9, firstFrame, 0.5, "photo helix: first frame"},
      {10, lastSecond, 0, "credits: the end by time"},
  };
  for (unsigned fps : {10u, 24u}) {
    SCOPED_TRACE(std::to_string(fps) + " fps");
    sceneOfFrame.clear();
    setFrameObserver(logScene);
    Outcome whole = capture(run320(fps));
    setFrameObserver(nullptr);
    ASSERT_EQ(whole.status, 0) << whole.errors;
    const uint64_t total = whole.report.frames;
    ASSERT_EQ(whole.report.frameSums.size(), total);
    ASSERT_EQ(whole.report.audioFrameSums.size(), total);
    ASSERT_GE(sceneOfFrame.size(), total);

    for (const Piece& p : pieces) {
      SCOPED_TRACE(p.why);
      uint64_t first = 0, last = 0;
      bool seen = false;
      for (uint64_t f = 0; f < total; ++f) {
        if (sceneOfFrame[size_t(f)] != p.scene) continue;
        if (!seen) first = f;
        seen = true;
        last = f;
      }
      ASSERT_TRUE(seen);
      CommandLine line = run320(fps);
      uint64_t start = first;
      std::string error;
      if (p.where == firstFrame) {
        ASSERT_TRUE(parseStartAt(("scene:" + std::to_string(p.scene)).c_str(), &line.startAt, &error));
      } else {
        start = p.where == middle ? (first + last) / 2 : total - fps;
        // The frame's own time, as a user would type it.
        char when[32];
        snprintf(when, sizeof when, "%.4f", double(start) / fps);
        ASSERT_TRUE(parseStartAt(when, &line.startAt, &error)) << error;
      }
      line.durationSeconds = p.duration;
      uint64_t end = p.duration > 0 ? start + uint64_t(p.duration * fps + 0.5) : total;
      ASSERT_LE(end, total);

      // One of the pieces writes its files, numbered as in the whole show.
      bool files = p.where == firstFrame;
      if (files) line.framesDir = dir + "/piece" + std::to_string(fps);
      Outcome piece = capture(line);
      ASSERT_EQ(piece.status, 0) << piece.errors;
      EXPECT_EQ(piece.report.firstFrame, start);
      ASSERT_EQ(piece.report.frames, end - start) << piece.errors;
      uint32_t lit = 0;
      for (uint64_t f = start; f < end; ++f) {
        EXPECT_EQ(piece.report.frameSums[size_t(f - start)], whole.report.frameSums[size_t(f)]) << "frame " << f;
        EXPECT_EQ(piece.report.audioFrameSums[size_t(f - start)], whole.report.audioFrameSums[size_t(f)])
            << "audio of frame " << f;
        lit = std::max(lit, piece.report.litPixels[size_t(f - start)]);
      }
      EXPECT_GT(lit, 320u * 240u / 20) << "the piece's frames are (nearly) black";
      if (files) {
        char name[64];
        snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(start));
        struct stat st;
        EXPECT_EQ(stat((line.framesDir + name).c_str(), &st), 0) << name;
        snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(end - 1));
        EXPECT_EQ(stat((line.framesDir + name).c_str(), &st), 0) << name;
        uint64_t samples = captureAudioStart(end, fps, 1) - captureAudioStart(start, fps, 1);
        ASSERT_EQ(stat((line.framesDir + "/audio.wav").c_str(), &st), 0);
        EXPECT_EQ(uint64_t(st.st_size), 44 + samples * 4);
      }
    }
  }
}

// The pieces of capture-parallel.sh join into the whole capture.
TEST_F(StartAtTest, ParallelPiecesJoinIntoTheWholeCapture) {
  if (shell("command -v parallel").empty() || shell("command -v ffprobe").empty())
    GTEST_SKIP() << "GNU parallel or ffmpeg is missing (scripts/kalvane.sh installs them)";
  std::string program = KALVANE_PROGRAM;
  std::string script = std::string(KALVANE_SOURCE_DIR) + "/scripts/capture-parallel.sh";
  std::string options = " --size 320x240 --fps 10";
  int status = 0;
  std::string text = shell(program + " --capture whole.mp4" + options, &status);
  ASSERT_EQ(status, 0) << text;
  text = shell("bash " + script + " joined.mp4 --jobs 3 --kalvane " + program + options, &status);
  ASSERT_EQ(status, 0) << text;
  EXPECT_NE(text.find("in 3 pieces"), std::string::npos) << text;

  auto count = [](const std::string& file, const char* stream) {
    return shell(std::string("ffprobe -v error -select_streams ") + stream +
                 " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + file);
  };
  std::string wholeFrames = count("whole.mp4", "v:0");
  EXPECT_EQ(count("joined.mp4", "v:0"), wholeFrames);
  EXPECT_GT(atoi(wholeFrames.c_str()), 500);
  // The audio: the same samples, decoded, as the whole capture's.
  auto pcm = [](const std::string& file) {
    return shell("ffmpeg -v error -i " + file + " -map 0:a:0 -f s16le - | md5sum") + " " +
           shell("ffmpeg -v error -i " + file + " -map 0:a:0 -f s16le - | wc -c");
  };
  EXPECT_EQ(pcm("joined.mp4"), pcm("whole.mp4"));
  // The pictures: the same frames, each encoded by a different run of the
  // encoder (a piece starts with a key frame of its own), so equal within
  // what the encoder varies: no frame below 40 dB against the whole's.
  text = shell("ffmpeg -v info -nostats -i joined.mp4 -i whole.mp4 -lavfi '[0:v][1:v]psnr' -f null -");
  size_t at = text.find("min:");
  ASSERT_NE(at, std::string::npos) << text;
  std::string minimum = text.substr(at + 4, text.find(' ', at) - at - 4);
  printf("joined against whole: %s\n", text.substr(text.rfind("PSNR")).c_str());
  if (minimum != "inf") EXPECT_GE(atof(minimum.c_str()), 40.0) << text;
}

// Live play: --start-at scene:9 --window under a private X server shows the
// photo helix after the catch-up, with the music at order 49.
std::vector<unsigned char> liveFrame;
uint32_t liveOrder = 0;
int liveShown = 0;
int liveScene = 0;

// The scene fades in (the backdrop at 0.3 a second, the helix from order 50):
// the picture is taken two and a half seconds after the catch-up.
const int liveFrameTaken = 150;

void onLiveSwap() {
  if (catchingUp() || liveShown != liveFrameTaken) return;
  liveFrame.assign(size_t(screenWidth) * size_t(screenHeight) * 3, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, screenWidth, screenHeight, GL_RGB, GL_UNSIGNED_BYTE, liveFrame.data());
}

void onLiveFrame(const SceneLoop& scene) {
  if (catchingUp()) return;
  if (liveShown++ == 0) {
    liveOrder = musicOrder;
    for (int i = 0; i < sceneCount; ++i)
      if (sceneLoops[i] == &scene) liveScene = i + 1;
  }
  // A few frames on the wall clock, then close as the window's button would.
  if (liveShown == liveFrameTaken + 2) platformPostMessage(msgClose);
}

TEST_F(StartAtTest, LiveStartAtSceneNineUnderXvfb) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  int display = 0;
  for (int n = 120 + getpid() % 300, tries = 0; tries < 50; ++n, ++tries) {
    if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0) {
      display = n;
      break;
    }
  }
  ASSERT_NE(display, 0);
  std::string name = ":" + std::to_string(display);
  pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", (char*)nullptr);
    _exit(127);
  }
  std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
  for (int i = 0; i < 200 && access(socket.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  bool up = access(socket.c_str(), F_OK) == 0;

  if (up) {
    setenv("DISPLAY", name.c_str(), 1);
    screenWidth = 320;
    screenHeight = 240;
    windowMode = 2;
    soundDevice = -2;
    StartAt at;
    std::string error;
    ASSERT_TRUE(parseStartAt("scene:9", &at, &error));
    setStartAt(at, 60, 1);
    platformSetSwapHook(onLiveSwap);
    setFrameObserver(onLiveFrame);
    alarm(900);  // a hung show fails the test instead of stalling the suite
    int status = runShow(platformLive);
    alarm(0);
    platformSetSwapHook(nullptr);
    setFrameObserver(nullptr);
    unsetenv("DISPLAY");
    EXPECT_EQ(status, 0);
  }
  kill(server, SIGTERM);
  int ignored;
  for (int i = 0; i < 100 && waitpid(server, &ignored, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (waitpid(server, &ignored, WNOHANG) == 0) {
    kill(server, SIGKILL);
    waitpid(server, &ignored, 0);
  }
  ASSERT_TRUE(up) << "Xvfb did not start on " << name;

  EXPECT_GE(liveShown, liveFrameTaken + 1);
  EXPECT_EQ(liveScene, 9);
  EXPECT_EQ(liveOrder, 49u);
  ASSERT_EQ(liveFrame.size(), 320u * 240u * 3u);
  size_t lit = 0;
  std::vector<unsigned char> topDown(liveFrame.size());
  for (int y = 0; y < 240; ++y) {
    memcpy(topDown.data() + size_t(y) * 960, liveFrame.data() + size_t(239 - y) * 960, 960);
    for (int x = 0; x < 320; ++x) {
      const unsigned char* p = liveFrame.data() + size_t(y) * 960 + size_t(x) * 3;
      lit += (p[0] | p[1] | p[2]) > 24;
    }
  }
  EXPECT_GT(lit, 320u * 240u / 20) << "the helix after the catch-up is (nearly) black";
  std::vector<unsigned char> png = encodePng(topDown.data(), 320, 240);
  std::string out = testOutDir() + "/startat_live_scene9.png";
  FILE* f = fopen(out.c_str(), "wb");
  if (f) {
    fwrite(png.data(), 1, png.size(), f);
    fclose(f);
  }
}

}  // namespace
