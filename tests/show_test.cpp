// The whole show, end to end, in virtual mode with the project's own module:
// the ten scenes in order, each starting within one frame of the order that
// ends the scene before it, no GL error after any frame, the end 34 seconds
// into the last scene, and a contact sheet of a frame every five seconds.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/demo.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "platform/audio.h"
#include "platform/png.h"
#include "scenes/credits.h"
#include "scenes/scenes.h"
#include "support/gl_fixture.h"
#include "support/test_module.h"

namespace {

// ------------------------------------------------------------ observing

struct SceneSpan {
  std::string name;
  size_t firstFrame, lastFrame;  // indices into frameReadMs
};

std::vector<uint32_t> frameReadMs;  // clock each frame read (it moves only at the swap)
std::vector<uint32_t> frameOrders;
std::vector<SceneSpan> spans;
uint32_t clockAfterLastSwap = 0;
int framesWithGlError = 0;
std::string firstGlError;

void observeShowFrame(const SceneLoop& scene) {
  // The offscreen surface's swap retires nothing by itself; without this the
  // software renderer queues every frame of the run.
  glFinish();
  frameReadMs.push_back(clockAfterLastSwap);
  frameOrders.push_back(musicOrder);
  clockAfterLastSwap = demoMs();
  size_t index = frameReadMs.size() - 1;
  if (spans.empty() || spans.back().name != scene.name) spans.push_back({scene.name, index, index});
  spans.back().lastFrame = index;
  GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    if (framesWithGlError++ == 0) {
      char text[96];
      snprintf(text, sizeof text, "GL error 0x%04x after frame %zu (%s)", error, index + 1, scene.name);
      firstGlError = text;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
  }
}

// A thumbnail of the frame every five seconds, taken before its swap.
const int thumbW = 160, thumbH = 120;
std::vector<std::vector<unsigned char>> thumbs;
uint32_t nextThumbMs = 0;

void thumbBeforeSwap() {
  // From the show's second frame on (the banner and start-up are no frames).
  if (frameReadMs.empty() || demoMs() < nextThumbMs || screenWidth <= 0 || screenHeight <= 0) return;
  nextThumbMs += 5000;
  std::vector<unsigned char> full = readFrame(screenWidth, screenHeight);
  std::vector<unsigned char> thumb(size_t(thumbW) * thumbH * 3);
  for (int y = 0; y < thumbH; ++y)
    for (int x = 0; x < thumbW; ++x)
      for (int c = 0; c < 3; ++c)
        thumb[(size_t(y) * thumbW + x) * 3 + c] =
            full[(size_t(y * screenHeight / thumbH) * screenWidth + x * screenWidth / thumbW) * 3 + c];
  thumbs.push_back(thumb);
}

std::string writeThumbSheet(const std::string& name) {
  const int columns = 6;
  int rows = int((thumbs.size() + columns - 1) / columns);
  if (rows == 0) return "";
  int w = columns * thumbW, h = rows * thumbH;
  std::vector<unsigned char> sheet(size_t(w) * h * 3, 40);
  for (size_t i = 0; i < thumbs.size(); ++i) {
    int ox = int(i % columns) * thumbW, oy = int(i / columns) * thumbH;
    for (int y = 0; y < thumbH; ++y)
      std::copy(thumbs[i].begin() + size_t(y) * thumbW * 3, thumbs[i].begin() + size_t(y + 1) * thumbW * 3,
                sheet.begin() + (size_t(oy + y) * w + ox) * 3);
  }
  std::string path = testOutDir() + "/" + name + ".png";
  writePng(path, sheet.data(), w, h);
  return path;
}

class Show : public ::testing::Test {
 protected:
  void SetUp() override {
    stopOffscreenGL();
    audioSetPositionScript(nullptr);
    platformSetTickSource(nullptr);
    platformClearMessages();
    setDefaultSettings();
    windowMode = 2;
    soundDevice = audioNoSound;
    frameReadMs.clear();
    frameOrders.clear();
    spans.clear();
    thumbs.clear();
    clockAfterLastSwap = 0;
    nextThumbMs = 0;
    framesWithGlError = 0;
    firstGlError.clear();
  }
  void TearDown() override {
    setFrameObserver(nullptr);
    platformSetSwapHook(nullptr);
    platformSetFrameRate(60, 1);
    platformClearMessages();
  }
};

TEST_F(Show, PlaysAllTenScenesOnTheProjectsModuleToTheEnd) {
  char path[4096];
  platformDataPath("tunepak.xm", path, sizeof path);
  std::vector<unsigned char> module = readWholeFile(path);
  ASSERT_FALSE(module.empty()) << "no module at " << path << " (the build generates it)";
  std::vector<int64_t> starts = orderStartsMs(module, 56);
  for (const SceneLoop* loop : sceneLoops) {
    if (loop->finished) continue;
    ASSERT_GE(starts[loop->endOrder], 0) << "the module never reaches order " << loop->endOrder;
  }

  // 60 frames a second unless KALVANE_SHOW_FPS says otherwise (the sanitizer
  // run uses fewer frames: the same code runs in each).
  const char* fpsText = getenv("KALVANE_SHOW_FPS");
  const uint32_t fps = fpsText && atoi(fpsText) > 0 ? uint32_t(atoi(fpsText)) : 60u;
  platformResetVirtualClock(0);
  platformSetFrameRate(fps, 1);
  setFrameObserver(observeShowFrame);
  platformSetSwapHook(thumbBeforeSwap);
  ASSERT_EQ(runShow(platformVirtual), 0);
  setFrameObserver(nullptr);
  platformSetSwapHook(nullptr);
  printf("whole show: %zu frames, contact sheet %s\n", frameReadMs.size(), writeThumbSheet("show").c_str());

  ASSERT_EQ(spans.size(), size_t(sceneCount));
  for (int i = 0; i < sceneCount; ++i) EXPECT_EQ(spans[i].name, sceneLoops[i]->name);

  // The scene ends in the frame that first reads its end order; that frame
  // reads within one frame period (16.7 ms at 60 fps) of the order's start.
  // The music starts on the same clock reading as the show (the virtual
  // clock moves only at a swap).
  const double period = 1000.0 / fps;
  for (int i = 0; i + 1 < sceneCount; ++i) {
    uint32_t endOrder = sceneLoops[i]->endOrder;
    size_t ending = spans[i].lastFrame;
    double readAt = frameReadMs[ending];
    EXPECT_GE(frameOrders[ending], endOrder) << spans[i].name;
    EXPECT_GE(readAt, double(starts[endOrder])) << spans[i].name;
    EXPECT_LT(readAt, double(starts[endOrder]) + period + 1.0) << spans[i].name;
    for (size_t f = spans[i].firstFrame; f < ending; ++f) ASSERT_LT(frameOrders[f], endOrder) << spans[i].name;
    // The next scene's first frame follows at once.
    EXPECT_EQ(spans[i + 1].firstFrame, ending + 1);
  }

  // The last scene ends in the first frame that reads more than 34 s after
  // its set-up, and that frame is still drawn.
  const SceneSpan& last = spans.back();
  uint32_t setUpMs = frameReadMs[last.firstFrame];
  EXPECT_EQ(creditsState.sceneStart, setUpMs);
  EXPECT_GT(frameReadMs[last.lastFrame] - setUpMs, creditsLengthMs);
  EXPECT_LE(frameReadMs[last.lastFrame - 1] - setUpMs, creditsLengthMs);

  EXPECT_EQ(framesWithGlError, 0) << firstGlError;
}

}  // namespace
