/*
 * Drives the show's scenes offscreen for tests. startShowGL puts GL, clock, audio and random state
 * where the entry point would leave them, and the script functions replace the music position with
 * one computed from the virtual clock. runSceneFor runs one scene with a frame observer counting
 * frames and a swap hook copying chosen ones. File-level state carries the size, the script and
 * the kept frames between these calls, so startShowGL must come first, and keepFrames must come
 * before the run whose frames it names.
 */
#include "support/scene_harness.h"

#include <GL/gl.h>
#include <zlib.h>

#include <algorithm>

#include "app/demo.h"
#include "show/shell.h"
#include "platform/audio.h"
#include "platform/png.h"
#include "render/view.h"
#include "scenes/scenes.h"
#include "support/gl_fixture.h"

namespace {

int width = 0, height = 0;
// Tick at which the current script began; scripted positions count milliseconds from it.
uint32_t scriptBase = 0;
uint32_t scriptFirst = 0, scriptMsPerOrder = 1000, scriptRows = 96;
uint32_t (*customScript)(uint32_t) = nullptr;

// Packs the order into the low 16 bits and the row above them: with first order 0, 1000 ms an
// order and 96 rows, 2500 ms gives order 2 and row 500 * 96 / 1000 = 48.
uint32_t orderScript(uint32_t) {
  uint32_t ms = platformTicks() - scriptBase;
  uint32_t order = scriptFirst + ms / scriptMsPerOrder;
  uint32_t row = (ms % scriptMsPerOrder) * scriptRows / scriptMsPerOrder;
  return order | row << 16;
}

uint32_t customScriptRelative(uint32_t) { return customScript(platformTicks() - scriptBase); }

int framesThisRun = 0;
int frameLimit = 0;
void (*frameCallback)(int) = nullptr;
std::vector<int> wanted;
std::vector<std::vector<unsigned char>> kept;
int swapsThisRun = 0;

// Runs as the swap hook, so it reads the finished back buffer before the swap; swaps are numbered
// from 1 within a run.
void grabBeforeSwap() {
  ++swapsThisRun;
  if (std::find(wanted.begin(), wanted.end(), swapsThisRun) != wanted.end())
    kept.push_back(readFrame(width, height));
}

void countFrame(const SceneLoop&) {
  ++framesThisRun;
  if (frameCallback) frameCallback(framesThisRun);
  // Once the cap is reached, a quit message ends the scene's loop.
  if (frameLimit && framesThisRun >= frameLimit) platformPostQuit(0);
}

}  // namespace

bool startShowGL(int w, int h) {
  if (!startOffscreenGL(w, h)) return false;
  width = w;
  height = h;
  platformSetWindowProc(windowProcedure);
  platformClearMessages();
  platformSetFrameRate(60, 1);
  platformResetVirtualClock(1000);
  audioInit(audioNoSound);
  scriptOrders(0, 1000000);
  audioPlay();
  resetRandom();
  musicPosition = musicOrder = musicRow = 0;
  // Assets live in the context: prepare them again for a new one.
  static int preparedGeneration = -1;
  if (preparedGeneration != offscreenGLGeneration()) {
    // The entry point's banner step leaves this modelview for the assets.
    beginOrtho2D();
    prepareAssets();
    preparedGeneration = offscreenGLGeneration();
  }
  // Both buffers black before the letterbox confines drawing to the band.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  platformSwapBuffers();
  glClear(GL_COLOR_BUFFER_BIT);
  platformResetVirtualClock(1000);  // the swap must not move the scene's clock
  int box[4];
  // With a letterbox, drawing is clipped to its band; otherwise the viewport is resized to the
  // screen.
  if (letterboxFor(screenWidth, box)) glScissor(box[0], box[1], box[2], box[3]);
  else resizeViewport();
  glEnable(GL_SCISSOR_TEST);
  resetStartTick();
  return true;
}

void scriptOrders(uint32_t firstOrder, uint32_t msPerOrder, uint32_t rowsPerOrder) {
  scriptBase = platformTicks();
  scriptFirst = firstOrder;
  // Zero would divide by zero in orderScript, so it becomes 1.
  scriptMsPerOrder = msPerOrder ? msPerOrder : 1;
  scriptRows = rowsPerOrder;
  audioSetPositionScript(orderScript);
}

void scriptPosition(uint32_t (*position)(uint32_t ms)) {
  scriptBase = platformTicks();
  customScript = position;
  audioSetPositionScript(customScriptRelative);
}

bool runChainBefore(int scene) {
  for (int i = 0; i < scene && i < sceneCount; ++i) {
    // 100 ms an order, but the blob's opening flash needs 2.5 s to end
    // (with texturing back on, as every later scene expects).
    scriptOrders(i == 0 ? 0 : sceneLoops[i - 1]->endOrder, i == 1 ? 500 : 100);
    // Each earlier scene must end with result 1 within 100000 frames, or the chain counts as
    // failed.
    if (runSceneFor(*sceneLoops[i], 100000) != 1) return false;
  }
  return true;
}

int runSceneFor(const SceneLoop& scene, int maxFrames, void (*onFrame)(int)) {
  framesThisRun = 0;
  swapsThisRun = 0;
  frameLimit = maxFrames;
  frameCallback = onFrame;
  // Only the kept frames are cleared; the wanted list stays in force for later runs until
  // keepFrames changes it.
  kept.clear();
  setFrameObserver(countFrame);
  platformSetSwapHook(grabBeforeSwap);
  int result = runScene(scene);
  setFrameObserver(nullptr);
  platformSetSwapHook(nullptr);
  frameCallback = nullptr;
  // A quit message left by the frame cap must not stop the next run.
  platformClearMessages();
  return result;
}

void keepFrames(const std::vector<int>& frames) { wanted = frames; }

const std::vector<std::vector<unsigned char>>& keptFrames() { return kept; }

std::vector<uint32_t> keptFrameSums() {
  std::vector<uint32_t> sums;
  for (const std::vector<unsigned char>& frame : kept)
    sums.push_back(uint32_t(crc32(crc32(0L, Z_NULL, 0), frame.data(), uInt(frame.size()))));
  return sums;
}

std::string writeContactSheet(const std::string& name) {
  const int columns = 4;
  // Each cell averages 2 x 2 blocks: 640 x 480 frames give 320 x 240 cells, and five kept frames
  // need two rows, a 1280 x 480 sheet whose unused cells stay grey 40.
  int cellW = width / 2, cellH = height / 2;
  int rows = int((kept.size() + columns - 1) / columns);
  // With nothing kept, no file is written and the path is empty.
  if (rows == 0) return "";
  int sheetW = columns * cellW, sheetH = rows * cellH;
  std::vector<unsigned char> sheet(size_t(sheetW) * sheetH * 3, 40);
  for (size_t i = 0; i < kept.size(); ++i) {
    int ox = int(i % columns) * cellW, oy = int(i / columns) * cellH;
    for (int y = 0; y < cellH; ++y)
      for (int x = 0; x < cellW; ++x)
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) sum += kept[i][((2 * y + dy) * width + 2 * x + dx) * 3 + c];
          sheet[((oy + y) * sheetW + ox + x) * 3 + c] = uint8_t(sum / 4);
        }
  }
  std::string path = testOutDir() + "/" + name + ".png";
  writePng(path, sheet.data(), sheetW, sheetH);
  return path;
}
