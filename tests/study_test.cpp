// Study mode: whatever sequence of pauses, seeks and steps the keys make,
// every frame the show draws from then on is the frame a straight 60 fps
// run draws under the same number, through the system's GL and through the
// OpenGL ES layer; and the timeline never reaches a frame of the show.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <zlib.h>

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
#include "support/gl_fixture.h"
#include "support/scratch.h"
#include "support/test_module.h"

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

void runVirtual(bool gles) {
  setDefaultSettings();
  screenWidth = width;
  screenHeight = height;
  windowMode = 2;
  soundDevice = -2;
  platformShutdown();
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

INSTANTIATE_TEST_SUITE_P(GlPaths, Study, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Gles" : "SystemGL"; });

}  // namespace
