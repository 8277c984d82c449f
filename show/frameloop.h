// The frame loop every scene runs. A scene supplies its routines and says,
// as data, where in the frame it reads the music position, whether it runs
// the 10-ms tick clock and how it ends.
#pragma once

#include <cstdint>

enum PositionRead {
  readAfterSteps = 0,  // after the update steps (steps see the previous frame's position)
  readBeforePump,      // first in the frame, before the message pump
  readAfterPump,       // after the message pump, before the timing
};

struct SceneLoop {
  const char* name;
  int positionRead;      // PositionRead
  int tickClock;         // 1: 10-ms ticks read first in the frame, tick body after the swap
  uint32_t endOrder;     // ends after the frame that reads an order at least this
  void (*setUp)();       // allocations, initial values, random draws, GL state
  void (*step)();        // one 1-ms update step
  void (*frame)();       // per-frame work after the steps and the position read
  void (*render)();      // everything up to the buffer swap
  void (*tick)();        // one 10-ms tick (tick-clock scenes only)
  void (*afterPosition)();  // right after the position read (may be null)
  int (*finished)();     // replaces the order test when set: 1 ends the scene
  void (*release)();     // frees the scene's own arrays at its normal end
  // Where the scene keeps its own copy of the clock reading that ends the
  // set-up (may be null): one reading gives both that and lastFrameTick.
  int* setUpTick = nullptr;
};

// 10-ms tick clock: whole 10-ms units since startTick.
uint32_t readTick10();
// Ticks since the previous frame; set by the frame loop for tick-clock scenes.
extern uint32_t lastTick10;
extern uint32_t tickCount;

// Runs one scene to its end: 1 when it ended, 0 when the quit message came,
// sceneLeftToRewind when study mode winds the show back.
int runScene(const SceneLoop& scene);

// Called after every frame's swap (tests and capture observe the show here).
typedef void (*FrameObserver)(const SceneLoop& scene);
void setFrameObserver(FrameObserver observer);

// Study mode: called after every frame, once observed. Returns 1 to go on,
// 0 to end the show as the quit message does, or sceneLeftToRewind to leave
// the scene at once (its own arrays released) so that the chain can start
// again from its top.
const int sceneLeftToRewind = 2;
typedef int (*StudyHook)(const SceneLoop& scene);
void setStudyHook(StudyHook hook);

// Study mode: called at the top of every frame of a scene's loop, the first
// one right after the set-up included (the scene's state is then whole and
// can be kept).
typedef void (*FrameTopHook)(const SceneLoop& scene);
void setFrameTopHook(FrameTopHook hook);
// Study mode: the next runScene skips its set-up and goes straight into its
// frames (the scene's state was put back as at the top of one of them).
void resumeNextScene();
