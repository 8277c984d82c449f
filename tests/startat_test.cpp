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
#include <cmath>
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
#include "support/xscreen.h"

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
  EXPECT_NE(stat(line.framesDir.c_str(), &st), 0) << "no sound, no frames: the folder the run made goes too";
}

// While a piece catches up, every frame draws live play's loading screen.
void paintWhileCatchingUp(const SceneLoop&) {
  if (catchingUp()) drawCatchUpScreen(0.5);
}

// Pieces equal the whole: in the middle of scenes with state carried from
// frame to frame or from earlier scenes, at a scene's first frame, and at
// every frame a scene's set-up swaps (a set-up clears and swaps before its
// first frame is drawn), at two frame rates.
TEST_F(StartAtTest, PiecesEqualTheWholeRun) {
  enum Where {
    middle,      // a time in the middle of the scene
    firstFrame,  // scene:N
    lastSecond,  // a time a second before the end of the show
    swapNumber,  // the time of the scene's n-th swap, its set-up's swaps counted
  };
  struct Piece {
    int scene;
    int where;
    int n;            // swapNumber: from 0
    bool setUpSwap;   // swapNumber: that swap is the set-up's, not a drawn frame's
    double duration;  // 0: to the end of the show
    bool paint;       // the catch-up draws live play's loading screen at every frame
    int litShare;     // at least this share of the picture is lit in one of its frames: 1/litShare
    const char* why;
  };
  const Piece pieces[] = {
      {1, swapNumber, 0, false, 0.5, false, 20, "swarm: first frame"},
      {2, swapNumber, 0, false, 0.5, false, 20, "blob: first frame"},
      {3, swapNumber, 0, true, 0.5, false, 20, "cross: its set-up's clear and swap"},
      {3, swapNumber, 1, false, 0.5, false, 20, "cross: first frame, after its set-up's swap"},
      {4, swapNumber, 0, false, 0.5, false, 20, "gears: first frame"},
      {5, swapNumber, 0, true, 0.5, false, 20, "knot: its set-up's first clear and swap"},
      {5, swapNumber, 1, true, 0.5, false, 20, "knot: its set-up's second clear and swap"},
      {5, swapNumber, 2, false, 0.5, false, 20, "knot: first frame"},
      {6, swapNumber, 0, false, 0.5, false, 20, "tube flight: first frame"},
      {7, swapNumber, 0, false, 0.5, false, 20, "pipes: first frame"},
      {8, swapNumber, 0, false, 0.5, false, 20, "torus crosses: first frame"},
      {9, swapNumber, 0, false, 0.5, false, 20, "photo helix: first frame, by time"},
      {10, swapNumber, 0, false, 0.5, false, 100, "credits: first frame (its first card fades in)"},
      {4, middle, 0, false, 0.5, false, 20, "gears: the 10-ms tick clock and the streaks"},
      {5, middle, 0, false, 0.5, false, 20, "knot: its light comes from the gears' last streak"},
      {8, middle, 0, false, 0.5, false, 20, "torus crosses: the 10-ms tick clock"},
      {9, middle, 0, false, 0.5, false, 20, "photo helix: its running spin"},
      {9, middle, 0, false, 0.5, true, 20, "photo helix: the loading screen leaves the GL state as it was"},
      {9, firstFrame, 0, false, 0.5, false, 20, "photo helix: first frame"},
      {10, lastSecond, 0, false, 0, false, 20, "credits: the end by time"},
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
    // Each scene's first and last drawn frame; the frames between one
    // scene's last and the next one's first are the next one's set-up swaps.
    uint64_t first[sceneCount + 1] = {}, last[sceneCount + 1] = {};
    bool seen[sceneCount + 1] = {};
    for (uint64_t f = 0; f < total; ++f) {
      int scene = sceneOfFrame[size_t(f)];
      if (scene == 0) continue;
      if (!seen[scene]) first[scene] = f;
      seen[scene] = true;
      last[scene] = f;
    }

    for (const Piece& p : pieces) {
      SCOPED_TRACE(p.why);
      ASSERT_TRUE(seen[p.scene]);
      CommandLine line = run320(fps);
      uint64_t start = first[p.scene];
      std::string error;
      if (p.where == firstFrame) {
        ASSERT_TRUE(parseStartAt(("scene:" + std::to_string(p.scene)).c_str(), &line.startAt, &error));
      } else {
        if (p.where == middle) {
          start = (first[p.scene] + last[p.scene]) / 2;
        } else if (p.where == lastSecond) {
          start = total - fps;
        } else {
          uint64_t setUpFrom = p.scene > 1 ? last[p.scene - 1] + 1 : first[p.scene];
          start = setUpFrom + uint64_t(p.n);
          // The set-up swaps as many times as the table says.
          ASSERT_EQ(start < first[p.scene], p.setUpSwap) << "the scene's swaps are not as the table has them";
          ASSERT_LE(start, first[p.scene]);
        }
        // The frame's own time, as a user would type it off a clock (cut to
        // four decimals: rounded up it can name the next frame).
        char when[32];
        snprintf(when, sizeof when, "%.4f", floor(double(start) * 10000.0 / fps) / 10000.0);
        ASSERT_TRUE(parseStartAt(when, &line.startAt, &error)) << error;
      }
      line.durationSeconds = p.duration;
      uint64_t end = p.duration > 0 ? start + uint64_t(p.duration * fps + 0.5) : total;
      ASSERT_LE(end, total);

      // One of the pieces writes its files, numbered as in the whole show.
      bool files = p.where == firstFrame;
      if (files) line.framesDir = dir + "/piece" + std::to_string(fps);
      if (p.paint) setFrameObserver(paintWhileCatchingUp);
      Outcome piece = capture(line);
      setFrameObserver(nullptr);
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
      EXPECT_GT(lit, 320u * 240u / unsigned(p.litShare)) << "the piece's frames are (nearly) black";
      if (files) {
        char name[64];
        snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(start));
        struct stat st;
        EXPECT_EQ(stat((line.framesDir + name).c_str(), &st), 0) << name;
        snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(end - 1));
        EXPECT_EQ(stat((line.framesDir + name).c_str(), &st), 0) << name;
        // The piece's sound is named by its first and last frame.
        uint64_t samples = captureAudioStart(end, fps, 1) - captureAudioStart(start, fps, 1);
        snprintf(name, sizeof name, "/audio_%06llu-%06llu.wav", static_cast<unsigned long long>(start),
                 static_cast<unsigned long long>(end - 1));
        ASSERT_EQ(stat((line.framesDir + name).c_str(), &st), 0) << name;
        EXPECT_EQ(uint64_t(st.st_size), 44 + samples * 4);
      }
    }
  }
}

// The pieces of capture-parallel.sh join into the whole capture, made here
// or through --sshlogin, with the program given by a path relative to the
// caller; every pass reads the caller's data/ (the test's own module).
TEST_F(StartAtTest, ParallelPiecesJoinIntoTheWholeCapture) {
  if (shell("command -v parallel").empty() || shell("command -v ffprobe").empty())
    GTEST_SKIP() << "GNU parallel or ffmpeg is missing (scripts/kalvane.sh installs them)";
  std::string program = KALVANE_PROGRAM;
  std::string script = std::string(KALVANE_SOURCE_DIR) + "/scripts/capture-parallel.sh";
  std::string options = " --size 320x240 --fps 10";
  int status = 0;
  std::string text = shell(program + " --capture whole.mp4" + options, &status);
  ASSERT_EQ(status, 0) << text;
  ASSERT_EQ(symlink(program.c_str(), "kalvane"), 0);

  auto count = [](const std::string& file, const char* stream) {
    return shell(std::string("ffprobe -v error -select_streams ") + stream +
                 " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + file);
  };
  // The audio: the same samples, decoded, as the whole capture's.
  auto pcm = [](const std::string& file) {
    return shell("ffmpeg -v error -i " + file + " -map 0:a:0 -f s16le - | md5sum") + " " +
           shell("ffmpeg -v error -i " + file + " -map 0:a:0 -f s16le - | wc -c");
  };
  std::string wholeFrames = count("whole.mp4", "v:0");
  EXPECT_GT(atoi(wholeFrames.c_str()), 500);
  std::string wholeAudio = pcm("whole.mp4");

  struct Run {
    const char* program;  // as given to --kalvane; null: the build's, by its full path
    const char* logins;   // --sshlogin; null: none
    const char* why;
  } runs[] = {
      {nullptr, nullptr, "here"},
      {"./kalvane", "2/:,1/:", "through --sshlogin, on this machine"},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.why);
    std::string args = std::string(" --jobs 3 --kalvane ") + (r.program ? r.program : program.c_str());
    if (r.logins) args += std::string(" --sshlogin ") + r.logins;
    unlink("joined.mp4");
    text = shell("bash " + script + " joined.mp4" + args + options, &status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("in 3 pieces"), std::string::npos) << text;
    EXPECT_EQ(count("joined.mp4", "v:0"), wholeFrames);
    EXPECT_EQ(pcm("joined.mp4"), wholeAudio);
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
}

// Live play: --start-at scene:9 --window on a private X server of the
// window's size. While it catches up the window shows the loading banner
// with a progress bar; the first frame after it comes on a black screen (the
// loading screen is gone from both buffers); then the photo helix, with the
// music at order 49.
std::vector<unsigned char> liveFrame, loadingScreen, screenBeforeFirst;
XConnection* liveScreen = nullptr;
uint32_t liveOrder = 0;
int liveShown = 0;
int liveScene = 0;

// The scene fades in (the backdrop at 0.3 a second, the helix from order 50):
// the picture is taken two and a half seconds after the catch-up.
const int liveFrameTaken = 150;
// Ten seconds of show into the catch-up.
const uint64_t loadingLookedAt = 600;

void onLiveSwap() {
  int w = 0, h = 0;
  if (catchingUp()) {
    if (showFrame() == loadingLookedAt) loadingScreen = screenshot(liveScreen, &w, &h);
    return;
  }
  if (liveShown == 0) screenBeforeFirst = screenshot(liveScreen, &w, &h);
  if (liveShown != liveFrameTaken) return;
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

// Pixels with a channel above the level in an RGB picture of rows from the
// top, inside the rectangle [x0, x1) x [y0, y1) or outside it.
size_t litPixels(const std::vector<unsigned char>& rgb, int width, int x0, int y0, int x1, int y1, bool inside,
                 int level = 24) {
  size_t lit = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    int x = int(i / 3 % size_t(width)), y = int(i / 3 / size_t(width));
    bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
    if (in == inside) lit += std::max({rgb[i], rgb[i + 1], rgb[i + 2]}) > level;
  }
  return lit;
}

void writePng(const std::vector<unsigned char>& topDown, int width, int height, const char* name) {
  std::vector<unsigned char> png = encodePng(topDown.data(), width, height);
  FILE* f = fopen((testOutDir() + "/" + name).c_str(), "wb");
  if (f) {
    fwrite(png.data(), 1, png.size(), f);
    fclose(f);
  }
}

TEST_F(StartAtTest, LiveStartAtSceneNineUnderXvfb) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  StartAt at;
  std::string error;
  ASSERT_TRUE(parseStartAt("scene:9", &at, &error));
  Xvfb server;
  ASSERT_TRUE(startXvfb(320, 240, &server));
  liveScreen = xOpen(server.display);
  bool connected = liveScreen != nullptr;
  if (connected) {
    setenv("DISPLAY", server.display.c_str(), 1);
    screenWidth = 320;
    screenHeight = 240;
    windowMode = 2;
    soundDevice = -2;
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
    xClose(liveScreen);
    liveScreen = nullptr;
  }
  stopXvfb(&server);
  ASSERT_TRUE(connected) << "no connection to Xvfb on " << server.display;

  // The loading screen: the banner (64,176)-(576,304) and the bar under it,
  // laid out on 640 x 480, here at half that; nothing else lit.
  ASSERT_EQ(loadingScreen.size(), 320u * 240u * 3u) << "the catch-up did not reach frame " << loadingLookedAt;
  writePng(loadingScreen, 320, 240, "startat_live_loading.png");
  EXPECT_GT(litPixels(loadingScreen, 320, 32, 88, 288, 152, true), 256u * 64u / 20) << "no banner";
  size_t bar = litPixels(loadingScreen, 320, 80, 162, 240, 168, true, 100);  // the fill, not the frame
  EXPECT_GT(bar, 0u) << "no progress shown";
  EXPECT_LT(bar, 160u * 4u) << "the bar is full ten seconds into a catch-up of thirty";
  EXPECT_EQ(litPixels(loadingScreen, 320, 32, 88, 288, 170, false), 0u);
  // Before the first frame is shown, the screen is black.
  ASSERT_EQ(screenBeforeFirst.size(), 320u * 240u * 3u);
  writePng(screenBeforeFirst, 320, 240, "startat_live_before_first.png");
  EXPECT_EQ(litPixels(screenBeforeFirst, 320, 0, 0, 0, 0, false), 0u) << "the loading screen stays on";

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
  writePng(topDown, 320, 240, "startat_live_scene9.png");
}

}  // namespace
