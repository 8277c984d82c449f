// Study mode: whatever sequence of pauses, seeks and steps the keys make,
// every frame the show draws from then on is the frame a straight 60 fps
// run draws under the same number, through the system's GL and through the
// OpenGL ES layer; and the timeline never reaches a frame of the show.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/demo.h"
#include "platform/platform.h"
#include "scenes/scenes.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "show/startat.h"
#include "study/study.h"
#include "platform/png.h"
#include "support/gl_fixture.h"
#include "support/scratch.h"
#include "support/test_module.h"
#include "support/xscreen.h"

namespace {

const int width = 320, height = 240;

size_t litFrames = 0;

uint32_t frameSum() {
  std::vector<unsigned char> rgb(size_t(width) * height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  for (unsigned char c : rgb)
    if (c) {
      ++litFrames;
      break;
    }
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), rgb.data(), uInt(rgb.size())));
}

// The straight run: every frame's sum by its number.
std::vector<uint32_t> straight;
void readStraight() { straight.push_back(frameSum()); }

// The study run: every frame drawn (not skipped by a seek) by its number,
// and the frames the show paused on.
struct Drawn {
  uint64_t frame;
  uint32_t sum;
};
std::vector<Drawn> drawn;
std::vector<uint64_t> pausedOn;
void readStudy() {
  if (!studySeeking()) drawn.push_back({studyDrawingFrame(), frameSum()});
}

// One key as the window delivers it; 'p' plays on for a number of frames.
// Key 0: no key, the checkpoints made to the end (as live play does when
// paused a moment).
struct Key {
  uint32_t key;
  bool shift;
  int playFrames;
};
const Key* script = nullptr;
size_t scriptLength = 0, scriptAt = 0;
int playLeft = 0;
uint64_t firstPauseAfter = 0;

void pressKey(uint32_t key, bool shift) { platformSendMessage(msgKeyDown, key, shift ? keyShift : 0); }

void whilePaused() {
  pausedOn.push_back(studyShownFrame());
  if (scriptAt >= scriptLength) {
    platformPostMessage(msgClose);
    return;
  }
  const Key& k = script[scriptAt++];
  if (k.playFrames > 0) playLeft = k.playFrames;
  if (k.key == 0) studyPrepare();
  else pressKey(k.key, k.shift);
}

// Pauses once, after a stretch of plain play; then plays stretches.
void observe(const SceneLoop&) {
  if (studyPaused() || studySeeking()) return;
  if (playLeft > 0 && --playLeft == 0) pressKey(keySpace, false);
  if (firstPauseAfter && studyShownFrame() >= firstPauseAfter) {
    firstPauseAfter = 0;
    pressKey(keySpace, false);
  }
}

// A window of the test's size, no sound, the platform started afresh.
void smallSilentWindow() {
  setDefaultSettings();
  screenWidth = width;
  screenHeight = height;
  windowMode = 2;
  soundDevice = -2;
  platformShutdown();
}

void runVirtual(bool gles) {
  smallSilentWindow();
  if (gles) platformUseGles(true);
  platformSetFrameRate(60, 1);
  platformResetVirtualClock(0);
  resetRandom();
  runShow(platformVirtual);
  platformSetSwapHook(nullptr);
  platformUseGles(false);
}

struct Sequence {
  const char* name;
  uint64_t pauseAfter;   // frames of plain play before the first Space
  std::vector<Key> keys;
};

class Study : public ::testing::TestWithParam<bool> {
 protected:
  ScratchFolder scratch;
  void SetUp() override {
    ASSERT_TRUE(enterScratchFolder("study", &scratch));
    // 640 ms an order: the chain to the credits in about 36 s.
    ASSERT_TRUE(writeTestModule("data/tunepak.xm", 64, 1, 250));
    // The show's meshes, so that every scene draws all it has.
    for (const char* mesh : {"pallo.3ds", "lumppu.3ds", "gridi.3ds", "tube.3ds", "pallo.ase", "ratas.ase",
                             "solmu.ase", "putki.ase", "tor.ase"}) {
      std::vector<unsigned char> bytes = readWholeFile((std::string(KALVANE_DATA_DIR) + "/" + mesh).c_str());
      ASSERT_FALSE(bytes.empty()) << mesh;
      FILE* f = fopen((std::string("data/") + mesh).c_str(), "wb");
      ASSERT_TRUE(f);
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
  }
  void TearDown() override {
    setStudyMode(false);
    setStudyPauseScript(nullptr);
    setFrameObserver(nullptr);
    platformSetSwapHook(nullptr);
    ASSERT_TRUE(leaveScratchFolder(scratch));
  }
};

TEST_P(Study, EveryFrameDrawnAfterPausesSeeksAndStepsIsTheStraightRunsFrame) {
  bool gles = GetParam();
  if (gles && !platformUseGles(true)) GTEST_SKIP() << "this build has no OpenGL ES layer";
  platformUseGles(false);
  straight.clear();
  litFrames = 0;
  platformSetSwapHook(readStraight);
  runVirtual(gles);
  ASSERT_GT(straight.size(), 4000u) << "the straight run ended early";
  ASSERT_GT(litFrames, straight.size() / 2) << "the straight run drew black frames";

  const Key right{keyRight, false, 0}, left{keyLeft, false, 0}, shiftLeft{keyLeft, true, 0},
      shiftRight{keyRight, true, 0}, back{keyComma, false, 0}, forward{keyPeriod, false, 0},
      next{keyPageDown, false, 0}, previous{keyPageUp, false, 0}, home{keyHome, false, 0},
      tab{keyTab, false, 0}, play30{keySpace, false, 30}, prepare{0, false, 0};
  // A second into every scene and a step back from there: each step back
  // starts from a checkpoint made inside that scene; play on from it.
  std::vector<Key> everyScene;
  for (int k = 1; k <= sceneCount; ++k) {
    if (k > 1) everyScene.push_back(next);
    for (const Key& key : {shiftRight, back, play30}) everyScene.push_back(key);
  }
  const Sequence sequences[] = {
      // Pausing from live play winds back; forward on the grid runs on.
      {"pause, seek both ways, step both ways", 400,
       {right, shiftLeft, back, forward, forward, shiftRight, left, tab, tab}},
      // Across several scenes and back into an earlier one; onto a scene's
      // set-up frame and the frame before it; play on from there.
      {"scenes forward and back", 100, {next, next, next, back, forward, play30, previous, previous, home, next}},
      // Past the end: the last frame, and a step there stays on it.
      {"to the last frame", 200, {next, next, next, next, next, next, next, next, next, right, right, right, right,
                                  right, right, right, right, forward, back}},
      {"a step back inside every scene", 100, everyScene},
      // Checkpoints made to the end first, then seeks far both ways from
      // them.
      {"prepared, then far both ways", 100, {prepare, next, next, next, next, next, next, right, back, home, next, next}},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    drawn.clear();
    pausedOn.clear();
    script = sequence.keys.data();
    scriptLength = sequence.keys.size();
    scriptAt = 0;
    playLeft = 0;
    firstPauseAfter = sequence.pauseAfter;
    setStudyMode(true);
    setStudyPauseScript(whilePaused);
    setFrameObserver(observe);
    platformSetSwapHook(readStudy);
    runVirtual(gles);
    uint64_t sceneStart[sceneCount + 1] = {};
    for (int k = 1; k <= sceneCount; ++k) sceneStart[k] = studySceneStart(k);
    setStudyMode(false);
    setFrameObserver(nullptr);
    EXPECT_EQ(scriptAt, scriptLength) << "the keys did not all come";
    ASSERT_GE(pausedOn.size(), sequence.keys.size() / 2);
    size_t compared = 0, wrong = 0;
    std::string first;
    for (const Drawn& d : drawn) {
      if (d.frame >= straight.size()) {
        ++wrong;
        if (first.empty()) first = "frame " + std::to_string(d.frame) + " beyond the show";
        continue;
      }
      ++compared;
      if (d.sum != straight[size_t(d.frame)]) {
        if (first.empty()) first = "frame " + std::to_string(d.frame);
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u) << "first: " << first << " of " << compared << " compared";
    EXPECT_GT(compared, 100u);
    std::string where;
    for (uint64_t f : pausedOn) where += std::to_string(f) + " ";
    SCOPED_TRACE("paused on " + where);
    // Where each key took the show, as frames of the straight run.
    if (std::string(sequence.name).rfind("pause", 0) == 0) {
      ASSERT_GE(pausedOn.size(), 6u);
      uint64_t p = pausedOn[0];
      EXPECT_EQ(pausedOn[1], p + 300);
      EXPECT_EQ(pausedOn[2], p + 240);
      EXPECT_EQ(pausedOn[3], p + 239);
      EXPECT_EQ(pausedOn[4], p + 240);
      EXPECT_EQ(pausedOn[5], p + 241);
    }
    if (std::string(sequence.name) == "to the last frame") {
      // The last frame, where further seeks and a step forward stay, then a
      // step back from it.
      ASSERT_GE(pausedOn.size(), 3u);
      EXPECT_EQ(pausedOn[pausedOn.size() - 2], straight.size() - 1);
      EXPECT_EQ(pausedOn.back(), straight.size() - 2);
    }
    if (std::string(sequence.name) == "a step back inside every scene") {
      // Each scene's start, a second on, a frame back, thirty frames on.
      ASSERT_GE(pausedOn.size(), 4u * sceneCount - 1);
      for (int k = 2; k <= sceneCount; ++k) {
        size_t at = 4 * size_t(k - 1);  // the scene's start
        EXPECT_EQ(pausedOn[at], sceneStart[k]) << "scene " << k;
        EXPECT_EQ(pausedOn[at + 1], sceneStart[k] + 60) << "scene " << k;
        EXPECT_EQ(pausedOn[at + 2], sceneStart[k] + 59) << "scene " << k;
      }
    }
    if (std::string(sequence.name) == "prepared, then far both ways") {
      // Back on the frame paused on, then at the scene starts.
      ASSERT_GE(pausedOn.size(), 12u);
      EXPECT_EQ(pausedOn[1], pausedOn[0]);
      for (int k = 2; k <= 7; ++k) EXPECT_EQ(pausedOn[size_t(k)], sceneStart[k]) << "scene " << k;
      EXPECT_EQ(pausedOn[8], sceneStart[7] + 300);
      EXPECT_EQ(pausedOn[9], sceneStart[7] + 299);
      EXPECT_EQ(pausedOn[10], sceneStart[1]);
      EXPECT_EQ(pausedOn[11], sceneStart[2]);
    }
    if (std::string(sequence.name) == "scenes forward and back") {
      // The scene starts are where the straight run's scenes start.
      ASSERT_GE(pausedOn.size(), 10u);
      EXPECT_EQ(pausedOn[1], sceneStart[2]);
      EXPECT_EQ(pausedOn[3], sceneStart[4]);
      EXPECT_EQ(pausedOn[4], sceneStart[4] - 1);
      EXPECT_EQ(pausedOn[5], sceneStart[4]);
      EXPECT_EQ(pausedOn[7], sceneStart[4]);
      EXPECT_EQ(pausedOn[8], sceneStart[3]);
      EXPECT_EQ(pausedOn[9], sceneStart[1]);
    }
  }
}

// Live play under a private X server: study mode makes its checkpoints
// first behind the loading bar, then plays from the first frame (or from a
// --start-at's frame or scene, reached the same way); Space pauses, Page
// Down goes from scene start to scene start, and the window shows each
// paused frame with the timeline along its bottom.
class StudyLive : public Study {};

struct LiveState {
  XConnection* screen = nullptr;
  std::vector<unsigned char> loading, paused, pausedBack;
  uint64_t pausedFrame = 0;
  int played = 0;
  uint64_t firstPlayed = 0;
  std::vector<uint64_t> arrivals;
  size_t keysSent = 0;
} live;

const uint32_t liveKeys[] = {keySpace, keyPageDown, keyPageDown, keyPageDown, keyPeriod};
const size_t liveKeyCount = sizeof liveKeys / sizeof liveKeys[0];

std::vector<unsigned char> backBufferTopDown() {
  std::vector<unsigned char> rows(size_t(width) * height * 3), topDown(rows.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
  for (int y = 0; y < height; ++y)
    memcpy(topDown.data() + size_t(y) * width * 3, rows.data() + size_t(height - 1 - y) * width * 3, size_t(width) * 3);
  return topDown;
}

void onLiveStudySwap() {
  int w = 0, h = 0;
  if (studySeeking()) {
    // Half way through making the checkpoints: the loading bar.
    if (!studyPrepared() && live.loading.empty() && studyDrawingFrame() >= 2000)
      live.loading = screenshot(live.screen, &w, &h);
    return;
  }
  if (!studyPaused()) {
    if (studyScene() < 1) return;  // the loading banner's frames
    if (live.played++ == 0) live.firstPlayed = studyDrawingFrame();
    if (live.played == 30 && live.keysSent == 0) platformPostMessage(msgKeyDown, liveKeys[live.keysSent++], 0);
    return;
  }
  // A paused frame about to be shown; the one before it is on the screen.
  live.arrivals.push_back(studyDrawingFrame());
  if (live.arrivals.size() == liveKeyCount) {
    live.paused = screenshot(live.screen, &w, &h);
    platformPostMessage(msgClose);
    return;
  }
  if (live.arrivals.size() == liveKeyCount - 1) live.pausedBack = backBufferTopDown();
  if (live.keysSent < liveKeyCount) platformPostMessage(msgKeyDown, liveKeys[live.keysSent++], 0);
}

size_t litIn(const std::vector<unsigned char>& rgb, int x0, int y0, int x1, int y1, int level = 24) {
  size_t lit = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const unsigned char* p = rgb.data() + (size_t(y) * width + size_t(x)) * 3;
      lit += std::max({p[0], p[1], p[2]}) > level;
    }
  return lit;
}

void writeTestPng(const std::vector<unsigned char>& topDown, const char* name) {
  std::vector<unsigned char> png = encodePng(topDown.data(), width, height);
  FILE* f = fopen((testOutDir() + "/" + name).c_str(), "wb");
  if (!f) return;
  fwrite(png.data(), 1, png.size(), f);
  fclose(f);
}

TEST_F(StudyLive, PreparesThenPlaysAndShowsPausedFramesWithTheTimeline) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  struct Row {
    const char* start;   // as --start-at takes it ("" for none)
    uint64_t firstFrame;  // of play (0: the first scene's first)
    int scene;            // play begins in
  };
  // (The test module's show: scene 5 runs from 0:18 to 0:22.)
  const Row rows[] = {{"", 0, 1}, {"scene:3", 0, 3}, {"0:19.5", 1170, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("start at '") + row.start + "'");
    StartAt start;
    std::string error;
    if (*row.start) ASSERT_TRUE(parseStartAt(row.start, &start, &error)) << error;
    Xvfb server;
    ASSERT_TRUE(startXvfb(width, height, &server));
    live = LiveState();
    live.screen = xOpen(server.display);
    bool connected = live.screen != nullptr;
    int status = -1;
    if (connected) {
      setenv("DISPLAY", server.display.c_str(), 1);
      smallSilentWindow();
      resetRandom();
      setStartAt(start, 60, 1);
      setStudyMode(true);
      platformSetSwapHook(onLiveStudySwap);
      alarm(600);  // a hung show fails the test instead of stalling the suite
      status = runShow(platformLive);
      alarm(0);
      platformSetSwapHook(nullptr);
      unsetenv("DISPLAY");
      xClose(live.screen);
      live.screen = nullptr;
    }
    uint64_t starts[sceneCount + 1] = {};
    for (int k = 1; k <= sceneCount; ++k) starts[k] = studySceneStart(k);
    uint64_t started = startFrame();
    setStudyMode(false);
    clearStartAt();
    stopXvfb(&server);
    ASSERT_TRUE(connected) << "no connection to Xvfb on " << server.display;
    EXPECT_EQ(status, 0);

    // The loading banner and a bar part-filled, as a live --start-at shows.
    ASSERT_EQ(live.loading.size(), size_t(width) * height * 3) << "no loading screen while the checkpoints were made";
    if (!*row.start) writeTestPng(live.loading, "study_live_loading.png");
    EXPECT_GT(litIn(live.loading, 32, 88, 288, 152), 256u * 64u / 20) << "no banner";
    size_t bar = litIn(live.loading, 80, 162, 240, 168, 100);
    EXPECT_GT(bar, 0u) << "no progress shown";
    EXPECT_LT(bar, 160u * 6u) << "the bar is full half way";

    uint64_t first = row.firstFrame ? row.firstFrame : starts[row.scene];
    EXPECT_EQ(live.firstPlayed, first) << "play did not begin at the start";
    if (*row.start) EXPECT_EQ(started, first) << "the start frame told is not the one played from";
    EXPECT_GE(live.played, 30);
    // Paused from play, then the next three scene starts, then a step.
    ASSERT_EQ(live.arrivals.size(), liveKeyCount);
    // (Thirty frames of play: the paused frame is where the clock had got.)
    EXPECT_GT(live.arrivals[0], first + 10);
    EXPECT_LT(live.arrivals[0], starts[row.scene + 1]);
    EXPECT_EQ(live.arrivals[1], starts[row.scene + 1]);
    EXPECT_EQ(live.arrivals[2], starts[row.scene + 2]);
    EXPECT_EQ(live.arrivals[3], starts[row.scene + 3]);
    EXPECT_EQ(live.arrivals[4], starts[row.scene + 3] + 1);
    if (*row.start) continue;

    // The window: the paused frame as drawn above the timeline, the
    // timeline (23 rows at this height) over the bottom of it.
    ASSERT_EQ(live.paused.size(), size_t(width) * height * 3);
    ASSERT_EQ(live.pausedBack.size(), live.paused.size());
    writeTestPng(live.paused, "study_live_paused_scene4.png");
    const int timelineTop = height - 23;
    size_t differ = 0;
    for (size_t i = 0; i < size_t(timelineTop) * width * 3; ++i) differ += live.paused[i] != live.pausedBack[i];
    EXPECT_EQ(differ, 0u) << "the window above the timeline is not the paused frame";
    EXPECT_GT(litIn(live.paused, 0, timelineTop, width, height), size_t(width) * 4) << "no timeline";
    size_t changed = 0;
    for (size_t i = size_t(timelineTop) * width * 3; i < live.paused.size(); ++i)
      changed += live.paused[i] != live.pausedBack[i];
    EXPECT_GT(changed, size_t(width) * 3 * 4) << "the timeline is not drawn over the frame";
  }
}

INSTANTIATE_TEST_SUITE_P(GlPaths, Study, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Gles" : "SystemGL"; });

}  // namespace
