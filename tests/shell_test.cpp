// The demo shell: frame loop timing, the message order, clean-up, volume,
// letterbox, music position, and whole runs of the scene chain.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/demo.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "platform/audio.h"
#include "scenes/scenes.h"
#include "support/gl_fixture.h"
#include "support/test_module.h"

namespace {

// ------------------------------------------------------------ a test scene

struct Probe {
  std::vector<int> stepsPerFrame;
  std::vector<uint32_t> ordersSeenBySteps;
  std::vector<uint32_t> ordersRead;
  int steps = 0;
  int frames = 0;
  int setUps = 0;
  int endAfterFrames = 0;
  void (*onFrame)(int frame) = nullptr;
};
Probe probe;

void probeSetUp() { ++probe.setUps; }
void probeStep() {
  ++probe.steps;
  probe.ordersSeenBySteps.push_back(musicOrder);
}
void probeFrame() {
  probe.stepsPerFrame.push_back(stepCounter);
  probe.ordersRead.push_back(musicOrder);
  ++probe.frames;
  if (probe.onFrame) probe.onFrame(probe.frames);
}
int probeFinished() { return probe.frames >= probe.endAfterFrames; }

SceneLoop probeLoop(int positionRead) {
  return {"probe", positionRead, 0, 0xFFFF, probeSetUp, probeStep, probeFrame, nullptr,
          nullptr, nullptr,      probeFinished, nullptr};
}

uint32_t scriptedOrderPerSecond(uint32_t ms) { return ms / 1000; }

class FrameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startOffscreenGL(64, 48));
    platformSetWindowProc(windowProcedure);
    platformClearMessages();
    platformResetVirtualClock(5000);
    platformSetFrameRate(125, 2);  // 16 ms a frame
    audioSetPositionScript(scriptedOrderPerSecond);
    audioInit(audioNoSound);
    probe = Probe();
    resetStartTick();
  }
  void TearDown() override {
    platformSetTickSource(nullptr);
    audioSetPositionScript(nullptr);
    audioFree();
    platformClearMessages();
  }
};

TEST_F(FrameLoop, RunsOneStepPerElapsedMillisecondAndAtLeastOne) {
  struct Case {
    uint32_t num, den;
    int expectedSteps;  // per frame after the first
  } cases[] = {
      {125, 2, 16},     // 16 ms frames
      {1000, 1, 1},     // 1 ms frames
      {100000, 1, 1},   // frames that take no measurable time still step once
  };
  for (const Case& c : cases) {
    probe = Probe();
    probe.endAfterFrames = 40;
    platformResetVirtualClock(5000);
    platformSetFrameRate(c.num, c.den);
    resetStartTick();
    SceneLoop loop = probeLoop(readAfterSteps);
    ASSERT_EQ(runScene(loop), 1);
    ASSERT_EQ(probe.frames, 40);
    for (int i = 1; i < 40; ++i) {
      if (c.num == 100000) {
        // 0 or 1 ms passed: one step either way.
        EXPECT_EQ(probe.stepsPerFrame[i], 1) << "frame " << i;
      } else {
        EXPECT_EQ(probe.stepsPerFrame[i], c.expectedSteps) << "frame " << i;
      }
    }
  }
}

// A clock that moves on by one millisecond at every reading.
uint32_t creepingClock = 0;
uint32_t creepingTicks() { return creepingClock++; }

TEST_F(FrameLoop, MillisecondsBetweenTheTwoReadingsFallIntoNoFrame) {
  creepingClock = 1000;
  platformSetTickSource(creepingTicks);
  resetStartTick();
  probe.endAfterFrames = 10;
  SceneLoop loop = probeLoop(readBeforePump);
  ASSERT_EQ(runScene(loop), 1);
  // Each frame reads the clock a fixed number of times; the millisecond that
  // passes between the frame's own two readings is never stepped.
  for (int i = 2; i < 10; ++i) {
    EXPECT_EQ(probe.stepsPerFrame[i], probe.stepsPerFrame[1]);
  }
  int readsPerFrame = probe.stepsPerFrame[1] + 1;
  EXPECT_GT(readsPerFrame, 1);
}

void stallOnFifthFrame(int frame) {
  if (frame == 5) platformAdvanceClock(2500);
}

TEST_F(FrameLoop, StallRunsEveryMissedStepBeforeDrawing) {
  probe.endAfterFrames = 8;
  probe.onFrame = stallOnFifthFrame;
  SceneLoop loop = probeLoop(readAfterSteps);
  ASSERT_EQ(runScene(loop), 1);
  EXPECT_EQ(probe.stepsPerFrame[5], 16 + 2500);
  EXPECT_EQ(probe.stepsPerFrame[6], 16);
}

TEST_F(FrameLoop, WherePositionIsReadDecidesWhatStepsSee) {
  // One order per second of clock: a frame crossing into a new second reads
  // the new order; steps see it in the same frame only when the position is
  // read before them.
  struct Case {
    int read;
    bool stepsSeeOwnFrame;
  } cases[] = {{readAfterSteps, false}, {readBeforePump, true}, {readAfterPump, true}};
  for (const Case& c : cases) {
    probe = Probe();
    probe.endAfterFrames = 100;
    platformResetVirtualClock(0);
    resetStartTick();
    audioPlay();
    musicOrder = 0;
    SceneLoop loop = probeLoop(c.read);
    ASSERT_EQ(runScene(loop), 1);
    int stepIndex = 0;
    for (int f = 0; f < 100; ++f) {
      uint32_t previous = f == 0 ? 0 : probe.ordersRead[f - 1];
      uint32_t expected = c.stepsSeeOwnFrame ? probe.ordersRead[f] : previous;
      for (int s = 0; s < probe.stepsPerFrame[f]; ++s, ++stepIndex)
        ASSERT_EQ(probe.ordersSeenBySteps[stepIndex], expected) << "frame " << f;
    }
    EXPECT_EQ(probe.ordersRead.back(), 1u);  // 100 frames of 16 ms
  }
}

void escapeOnThirdFrame(int frame) {
  if (frame == 3) platformPostMessage(msgKeyDown, keyEscape);
}

TEST_F(FrameLoop, QuitMessageEndsTheSceneAtTheNextPump) {
  probe.endAfterFrames = 1000;
  probe.onFrame = escapeOnThirdFrame;
  SceneLoop loop = probeLoop(readAfterSteps);
  EXPECT_EQ(runScene(loop), 0);
  EXPECT_EQ(probe.frames, 3);  // nothing drawn after the key
  EXPECT_FALSE(platformHasGLContext());
  cleanUp();  // a second clean-up finds everything released
  cleanUp();
  EXPECT_FALSE(platformHasGLContext());
  stopOffscreenGL();
}

TEST_F(FrameLoop, TickClockCountsWholeTenMillisecondUnits) {
  platformResetVirtualClock(0);
  resetStartTick();
  struct Case {
    uint32_t advance;
    uint32_t ticks;
  } cases[] = {{0, 0}, {9, 0}, {1, 1}, {15, 1}, {1234, 123}};  // at 0, 9, 10, 25, 1259 ms
  lastTick10 = readTick10();
  for (const Case& c : cases) {
    platformAdvanceClock(c.advance);
    uint32_t now = readTick10();
    EXPECT_EQ(now - lastTick10, c.ticks) << "after +" << c.advance;
    lastTick10 = now;
  }
}

// ------------------------------------------------------------ window procedure

TEST(WindowProcedure, VolumeKeysClampToTheRange) {
  audioInit(audioNoSound);
  platformSetWindowProc(windowProcedure);
  struct Case {
    uint32_t start, key, expected;
  } cases[] = {
      {100, keyF1, 100}, {99, keyF1, 100}, {50, keyF1, 51},
      {0, keyF2, 0},     {1, keyF2, 0},    {50, keyF2, 49},
  };
  for (const Case& c : cases) {
    audioSetVolume(c.start);
    platformSendMessage(msgKeyDown, c.key);
    EXPECT_EQ(audioGetVolume(), c.expected) << c.start << " key " << c.key;
  }
  audioFree();
  platformClearMessages();
}

TEST(WindowProcedure, CloseKeysAndClickPostQuitOtherKeysDoNot) {
  platformSetWindowProc(windowProcedure);
  struct Case {
    int kind;
    uint32_t key;
    bool quits;
  } cases[] = {{msgKeyDown, keyEscape, true}, {msgKeyDown, keyF12, true}, {msgLButtonDown, 0, true},
               {msgClose, 0, true},           {msgKeyDown, keyOther, false}, {msgKeyDown, keyF1, false}};
  for (const Case& c : cases) {
    platformClearMessages();
    platformSendMessage(c.kind, c.key);
    Message m;
    bool quit = platformPeekMessage() && !platformGetMessage(&m);
    EXPECT_EQ(quit, c.quits) << c.kind << " " << c.key;
  }
  platformClearMessages();
}

// ------------------------------------------------------------ viewport

TEST(Viewport, LetterboxOfResizeAndOfTheFixedTable) {
  struct Case {
    int width, height;
    int resizeBox[4];
    int fixed[4];
  } cases[] = {
      {320, 240, {0, 33, 320, 175}, {0, 32, 320, 175}},
      {640, 480, {0, 65, 640, 350}, {0, 65, 640, 350}},
      {800, 600, {0, 82, 800, 437}, {0, 81, 800, 437}},
      {1024, 768, {0, 104, 1024, 560}, {0, 104, 1024, 560}},
  };
  ASSERT_TRUE(startOffscreenGL(64, 48));
  for (const Case& c : cases) {
    screenWidth = c.width;
    screenHeight = c.height;
    resizeViewport();
    int box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], c.resizeBox[i]) << c.height;
    int fixed[4];
    ASSERT_TRUE(letterboxFor(c.width, fixed));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fixed[i], c.fixed[i]) << c.width;
  }
  int unused[4];
  EXPECT_FALSE(letterboxFor(700, unused));

  // Minimising reports a zero height: the last box and projection stay.
  platformSetWindowProc(windowProcedure);
  screenWidth = 640;
  screenHeight = 480;
  resizeViewport();
  float before[16], after[16];
  glGetFloatv(GL_PROJECTION_MATRIX, before);
  platformSendMessage(msgSize, 0, 640);
  int box[4];
  glGetIntegerv(GL_SCISSOR_BOX, box);
  glGetFloatv(GL_PROJECTION_MATRIX, after);
  EXPECT_EQ(box[1], 65);
  EXPECT_EQ(box[3], 350);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(after[i], before[i]);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  platformClearMessages();
}

// ------------------------------------------------------------ music

class Music : public ::testing::Test {
 protected:
  std::string dir;
  char oldCwd[4096] = {0};
  void SetUp() override {
    char templ[] = "/tmp/kalvane-music-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(system("mkdir -p data"), 0);
    platformInit(platformVirtual);
    platformResetVirtualClock(0);
    platformSetWindowProc(windowProcedure);
    platformClearMessages();
    // The module's own position, not a script a scene test left installed.
    audioSetPositionScript(nullptr);
  }
  void TearDown() override {
    audioFree();
    ASSERT_EQ(chdir(oldCwd), 0);
    std::string rm = "rm -rf " + dir;
    ASSERT_EQ(system(rm.c_str()), 0);
  }
};

TEST_F(Music, SilentPositionFollowsTheClock) {
  // Speed 1 at tempo 250: 10 ms a row, 640 ms an order.
  ASSERT_TRUE(writeTestModule("data/tunepak.mo3", 8, 1, 250));
  soundDevice = audioNoSound;
  ASSERT_TRUE(startMusic());
  struct Case {
    uint32_t atMs, order, row;
  } cases[] = {{0, 0, 0}, {105, 0, 10}, {640 + 205, 1, 20}, {3 * 640 + 635, 3, 63}};
  uint32_t now = 0;
  for (const Case& c : cases) {
    platformAdvanceClock(c.atMs - now);
    now = c.atMs;
    readMusicPosition();
    EXPECT_EQ(musicOrder, c.order) << c.atMs;
    EXPECT_NEAR(double(musicRow), double(c.row), 1.0) << c.atMs;
    EXPECT_EQ(musicPosition, musicOrder | musicRow << 16);
  }
}

std::string captureStderr(bool (*body)()) {
  fflush(stderr);
  char path[] = "/tmp/kalvane-stderr-XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(2);
  dup2(fd, 2);
  body();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  FILE* f = fopen(path, "r");
  char buffer[512];
  while (f && fgets(buffer, sizeof buffer, f)) text += buffer;
  if (f) fclose(f);
  close(fd);
  unlink(path);
  return text;
}

// Each row leaves data/ with the given tunepak.mo3 and tunepak.xm (absent
// when null) and starts the music: whether it starts, and the one line of
// stderr that names the module and what is wrong with it.
TEST_F(Music, MissingDamagedOrUnloadableModulesAreNamed) {
  std::vector<unsigned char> show = readWholeFile(KALVANE_DATA_DIR "/tunepak.xm");
  ASSERT_GT(show.size(), 100000u);
  std::string whole(show.begin(), show.end());
  std::string size = std::to_string(whole.size());
  const std::string junk = "MO3 but not really a module";
  const struct {
    const char* name;
    const char* mo3;
    std::string xm;
    bool xmThere;
    bool starts;
    std::string said;
  } cases[] = {
      {"nothing there", nullptr, "", false, false, "kalvane: cannot load the module data/tunepak.xm (missing)\n"},
      {"the generated module whole", nullptr, whole, true, true, ""},
      {"cut short in its samples", nullptr, whole.substr(0, whole.size() - 1000), true, true,
       "kalvane: data/tunepak.xm: cut short at byte " + std::to_string(whole.size() - 1000) + " of " + size +
           "; what is missing is silent\n"},
      {"cut short in its patterns", nullptr, whole.substr(0, 2000), true, true,
       "kalvane: data/tunepak.xm: cut short at byte 2000; what is missing is silent\n"},
      {"cut short in its header", nullptr, whole.substr(0, 40), true, false,
       "kalvane: cannot load the module data/tunepak.xm (cut short at byte 40)\n"},
      {"empty", nullptr, "", true, false, "kalvane: cannot load the module data/tunepak.xm (empty, not a module)\n"},
      {"own module unloadable, the generated one there", junk.c_str(), whole, true, true,
       "kalvane: cannot load the module data/tunepak.mo3 (not a module libopenmpt can read: error loading file); "
       "playing the generated data/tunepak.xm instead\n"},
      {"own module unloadable, the generated one missing", junk.c_str(), "", false, false,
       "kalvane: cannot load the module data/tunepak.mo3 (not a module libopenmpt can read: error loading file); "
       "playing the generated data/tunepak.xm instead\n"
       "kalvane: cannot load the module data/tunepak.xm (missing)\n"},
  };
  soundDevice = audioNoSound;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink("data/tunepak.mo3");
    unlink("data/tunepak.xm");
    if (c.mo3) {
      FILE* f = fopen("data/tunepak.mo3", "wb");
      ASSERT_NE(f, nullptr);
      fputs(c.mo3, f);
      fclose(f);
    }
    if (c.xmThere) {
      FILE* f = fopen("data/tunepak.xm", "wb");
      ASSERT_NE(f, nullptr);
      fwrite(c.xm.data(), 1, c.xm.size(), f);
      fclose(f);
    }
    static bool started;
    std::string text = captureStderr([]() { return started = startMusic(); });
    EXPECT_EQ(started, c.starts);
    EXPECT_EQ(text.substr(0, c.said.size()), c.said) << text;
    // A module that cannot be played gets its message box too, shown on
    // stderr here; nothing else is said.
    std::string rest = text.substr(std::min(text.size(), c.said.size()));
    if (c.starts) {
      EXPECT_EQ(rest, "");
    } else {
      EXPECT_NE(rest.find("Failed to load the module\n"), std::string::npos) << text;
      EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << text;
    }
    audioFreeModule();
  }
}

TEST_F(Music, UnopenableDeviceFallsBackToSilence) {
  ASSERT_TRUE(writeTestModule("data/tunepak.xm", 4, 1, 250));
  platformInit(platformLive);  // live audio path; no display is needed for it
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  soundDevice = audioDefaultDevice;
  bool started = false;
  std::string text = captureStderr([]() { return startMusic(); });
  started = audioHasModule();
  EXPECT_NE(text.find("Cannot init selected sound device. Using nosound"), std::string::npos) << text;
  EXPECT_TRUE(started);
  platformShutdown();
  platformInit(platformVirtual);
}

// ------------------------------------------------------------ whole runs

std::vector<std::string> scenesSeen;
std::vector<uint32_t> sceneStartMs;
int glErrors = 0;
const char* escapeIn = nullptr;
uint32_t lastFrameMs = 0;

// The clock reading at the top of each scene's last frame so far.
std::vector<int> lastFrameTop;

void observeFrame(const SceneLoop& scene) {
  lastFrameMs = demoMs();
  if (scenesSeen.empty() || scenesSeen.back() != scene.name) {
    scenesSeen.push_back(scene.name);
    sceneStartMs.push_back(demoMs());
    lastFrameTop.push_back(0);
  }
  lastFrameTop.back() = lastFrameTick;
  if (glGetError() != GL_NO_ERROR) ++glErrors;
  if (escapeIn && scenesSeen.back() == escapeIn) platformPostMessage(msgKeyDown, keyEscape);
}

class WholeShow : public Music {
 protected:
  void SetUp() override {
    Music::SetUp();
    stopOffscreenGL();
    // 640 ms an order: the chain reaches order 56 in 36 s of clock.
    ASSERT_TRUE(writeTestModule("data/tunepak.xm", 64, 1, 250));
    setDefaultSettings();
    windowMode = 2;
    soundDevice = audioNoSound;
    scenesSeen.clear();
    sceneStartMs.clear();
    lastFrameTop.clear();
    glErrors = 0;
    escapeIn = nullptr;
    setFrameObserver(observeFrame);
  }
  void TearDown() override {
    setFrameObserver(nullptr);
    Music::TearDown();
  }
};

TEST_F(WholeShow, RunsTheTenScenesInOrderToTheEnd) {
  uint64_t frames[2] = {0, 0};
  for (int run = 0; run < 2; ++run) {
    scenesSeen.clear();
    sceneStartMs.clear();
    lastFrameTop.clear();
    platformResetVirtualClock(0);
    ASSERT_EQ(runShow(platformVirtual), 0);
    frames[run] = platformFrameCount();
    ASSERT_EQ(scenesSeen.size(), size_t(sceneCount));
    for (int i = 0; i < sceneCount; ++i) EXPECT_EQ(scenesSeen[i], sceneLoops[i]->name);
    // Each scene ends in the frame that first reads its end order: that
    // frame's clock reading lies within one frame of the order's start (as
    // the module player times it), and the next scene starts right after.
    const double frame = 1000.0 / 60.0;
    std::vector<int64_t> heardAt = orderStartsMs(readWholeFile("data/tunepak.xm"), 60);
    for (int i = 0; i + 1 < sceneCount; ++i) {
      double orderStart = double(heardAt[sceneLoops[i]->endOrder]);
      EXPECT_GE(double(lastFrameTop[i]), orderStart - 1.0) << scenesSeen[i];
      EXPECT_LE(double(lastFrameTop[i]), orderStart + frame + 1.0) << scenesSeen[i];
    }
    EXPECT_EQ(glErrors, 0);
  }
  EXPECT_EQ(frames[0], frames[1]);
  // The last scene ends in the first frame more than 34 s after it began
  // (the time is read at the top of the frame, one 16.7-ms frame earlier).
  uint32_t creditsMs = lastFrameMs - sceneStartMs.back();
  EXPECT_GT(creditsMs, 34000u);
  EXPECT_LE(creditsMs, 34000u + 2 * 17);
}

TEST_F(WholeShow, EscapeStopsTheChainWithNoLaterScene) {
  for (const char* stopAt : {"swarm", "tube", "credits"}) {
    scenesSeen.clear();
    sceneStartMs.clear();
    lastFrameTop.clear();
    escapeIn = stopAt;
    platformResetVirtualClock(0);
    ASSERT_EQ(runShow(platformVirtual), 0);
    ASSERT_FALSE(scenesSeen.empty());
    EXPECT_EQ(scenesSeen.back(), stopAt);
  }
}

}  // namespace
