/*
 * Drives one scene through its frames until it ends, the quit message comes or study mode rewinds.
 * Each frame runs the top hook, the optional 10-ms clock, the music position read at the scene's
 * chosen point, the message pump, one 1-ms step per elapsed millisecond, then frame work, render,
 * swap, queued ticks, observers and the end test.
 */
#include "show/frameloop.h"

#include "show/shell.h"
#include "show/startat.h"

uint32_t lastTick10 = 0;
uint32_t tickCount = 0;

namespace {
FrameObserver frameObserver = nullptr;
StudyHook studyHook = nullptr;
FrameTopHook frameTopHook = nullptr;
bool resuming = false;

// The message pump: dispatch what is waiting; false at the quit message.
bool pumpMessages() {
  // Bounded: messages posted while dispatching wait for the next frame only
  // if more than this many arrive in one go.
  for (int n = 0; n < 4096 && platformPeekMessage(); ++n) {
    Message message;
    if (!platformGetMessage(&message)) return false;
    platformDispatchMessage(message);
  }
  return true;
}
}  // namespace

// Unsigned difference from startTick, scaled and truncated: 1234 ms gives 123.
uint32_t readTick10() { return uint32_t(0.1 * double(uint32_t(platformTicks() - startTick))); }

void setFrameObserver(FrameObserver observer) { frameObserver = observer; }

void setStudyHook(StudyHook hook) { studyHook = hook; }

void setFrameTopHook(FrameTopHook hook) { frameTopHook = hook; }

void resumeNextScene() { resuming = true; }

int runScene(const SceneLoop& scene) {
  // When resuming, set-up is skipped and lastFrameTick keeps the value restored with the scene's
  // state.
  if (!resuming) {
    if (scene.setUp) scene.setUp();
    lastFrameTick = int(platformTicks() - startTick);
    if (scene.setUpTick) *scene.setUpTick = lastFrameTick;
  }
  resuming = false;
  for (;;) {
    if (frameTopHook) frameTopHook(scene);
    if (scene.tickClock) {
      uint32_t now = readTick10();
      // Counted at the top of the frame, but the ticks run only after the swap.
      tickCount = now - lastTick10;
      lastTick10 = now;
    }
    if (scene.positionRead == readBeforePump) {
      readMusicPosition();
      if (scene.afterPosition) scene.afterPosition();
    }
    if (!pumpMessages()) return 0;
    if (scene.positionRead == readAfterPump) {
      readMusicPosition();
      if (scene.afterPosition) scene.afterPosition();
    }

    elapsedMs = int(platformTicks() - uint32_t(lastFrameTick) - startTick);
    stepCounter = 0;
    lastFrameTick = int(platformTicks() - startTick);
    // Runs at least one step even when no millisecond passed: 16 ms gives 16 steps, 0 ms gives 1.
    do {
      if (scene.step) scene.step();
      ++stepCounter;
    } while (stepCounter < elapsedMs);

    if (scene.positionRead == readAfterSteps) {
      readMusicPosition();
      if (scene.afterPosition) scene.afterPosition();
    }
    if (scene.frame) scene.frame();
    catchUpBeforeRender();
    if (scene.render) scene.render();
    platformSwapBuffers();
    if (scene.tickClock && scene.tick) {
      for (uint32_t i = 0; i < tickCount; ++i) scene.tick();
    }
    if (frameObserver) frameObserver(scene);
    if (studyHook) {
      int next = studyHook(scene);
      if (next == 0) return 0;
      if (next == sceneLeftToRewind) {
        if (scene.release) scene.release();
        return sceneLeftToRewind;
      }
    }

    // The study hook is consulted first, so its quit or rewind wins over a normal end in the same
    // frame.
    bool ended = scene.finished ? scene.finished() != 0 : musicOrder >= scene.endOrder;
    if (ended) {
      if (scene.release) scene.release();
      return 1;
    }
  }
}
