#include "study/study.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "platform/audio.h"
#include "platform/wallclock.h"
#include "scenes/scenes.h"
#include "show/frameloop.h"
#include "show/shell.h"
#include "show/startat.h"
#include "study/checkpoint.h"

namespace {

const unsigned gridFps = 60;

bool on = false;
void (*pauseScript)() = nullptr;

// Numbering: frames swapped since the run (or the last rewind) began.
uint64_t frameBase = 0;
uint64_t chainFirstFrame = 0;
uint32_t beginTicks = 0;  // the clock at frame 0

int sceneNow = 0;
uint64_t sceneStarts[sceneCount + 1] = {};
uint64_t lastFrame = 0;  // the show's last frame once met on the grid (0: unknown)

bool paused = false;
bool onGrid = false;       // every frame since the last rewind is a grid frame
bool seeking = false;      // running on without drawing up to target
uint64_t target = 0;
int sceneTarget = 0;       // seeking the start of this scene instead (1 to 10)
bool rewindWanted = false;
bool announce = false;
bool redrawWanted = false;
bool runOne = false;        // a step: draw the next frame, then pause again
bool holding = false;       // standing paused on the shown frame, taking commands
unsigned commandsTaken = 0;
bool chainRunning = false;  // the chain has begun and no rewind is under way
bool quitSeen = false;      // the quit message came while paused

// The top of the chain, as the straight run has it (the scene records are
// kept beside the checkpoints).
struct Snapshot {
  GLfloat projection[16], modelview[16], texture[16];
  GLint box[4];
  int lastFrameTick, elapsedMs, stepCounter;
  uint32_t lastTick10, tickCount;
  int width, height;  // the window's size then
} top;
bool discarding = false;

// Checkpoints every half second of the grid, made whenever a run on the
// grid passes one (seeks, steps, play after a seek while paused), by frame.
const uint64_t checkpointEvery = gridFps / 2;
std::map<uint64_t, Checkpoint> checkpoints;
size_t checkpointsKept = 0;  // their bytes
int resumedScene = 0;        // the scene a checkpoint put back, until entered


// Scouting: while the show stands paused with nothing to do, it runs on to
// its end unseen, making the checkpoints every later seek starts from, then
// comes back to the paused frame. Any command stops it at once.
bool scouting = false;
bool scouted = false;        // checkpoints reach the show's end
uint64_t scoutFrom = 0;      // the paused frame
bool quietArrival = false;   // coming back from scouting: no new line
uint64_t idleSinceMicros = 0;
const uint64_t scoutAfterIdleMicros = 300000;
const uint64_t pastTheEnd = UINT64_MAX / 4;
// Live play: the checkpoints are made before the first frame, behind a
// loading bar, and play begins when they reach the end (or at any key),
// from the top or from a --start-at's frame (a time) or scene.
bool prepareAtStart = true;
bool preparing = false;
uint64_t preparePaintMicros = 0;
int prepareToScene = 0;

// The checkpoint a seek to the frame (or to the start of the scene) best
// starts from: the last one before it; null when there is none.
const Checkpoint* checkpointFor(uint64_t frame, int scene) {
  const Checkpoint* best = nullptr;
  for (const auto& kept : checkpoints) {
    const Checkpoint& c = kept.second;
    if (scene ? c.scene >= scene : c.frame > frame) break;
    best = &c;
  }
  return best;
}

void forgetCheckpoints() {
  checkpoints.clear();
  checkpointsKept = 0;
  scouted = false;
}

// A window resized since the top of the chain: what a resize does, done
// again on the state wound back, which then counts as the top.
void followResize() {
  if (screenWidth == top.width && screenHeight == top.height) return;
  if (screenWidth <= 0 || screenHeight <= 0) return;
  glPopAttrib();
  resizeViewport();
  glGetFloatv(GL_PROJECTION_MATRIX, top.projection);
  glGetIntegerv(GL_SCISSOR_BOX, top.box);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  top.width = screenWidth;
  top.height = screenHeight;
}

uint64_t frameNo() { return platformFrameCount() - frameBase; }
// The frame swapped last.
uint64_t shownFrame() {
  uint64_t n = frameNo();
  return n > 0 ? n - 1 : 0;
}

void beginDiscard() {
  if (discarding) return;
  glScissor(0, 0, 0, 0);
  discarding = true;
}

void endDiscard() {
  if (!discarding) return;
  // (A resize meanwhile has set the window's own box.)
  if (screenWidth == top.width && screenHeight == top.height) glScissor(top.box[0], top.box[1], top.box[2], top.box[3]);
  discarding = false;
}

std::string clockText(uint64_t frame) {
  long hundredths = lround(double(frame) * 100.0 / gridFps);
  char text[32];
  snprintf(text, sizeof text, "%ld:%02ld.%02ld", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
  return text;
}

void printWhere() {
  const char* name = sceneNow >= 1 ? sceneLoops[sceneNow - 1]->name : "none";
  fprintf(stderr, "kalvane: paused at %s (frame %llu, order %u row %u, scene %d %s)\n",
          clockText(shownFrame()).c_str(), static_cast<unsigned long long>(shownFrame()), musicOrder,
          musicRow, sceneNow, name);
}

// The target frame is next: draw it, and show it.
void reach() {
  seeking = false;
  sceneTarget = 0;
  endDiscard();
  bool quiet = quietArrival;
  quietArrival = false;
  if (paused) {
    platformShowSwaps(true);
    announce = !quiet;
  } else {
    platformEndCatchUp();
    audioHoldOutput(false);
    onGrid = false;
  }
}

// The grid frame now or just after, live.
uint64_t frameOfNow() {
  double seconds = double(uint32_t(platformTicks() - beginTicks)) / 1000.0;
  return frameAtOrAfter(seconds, gridFps, 1);
}

// The frame the viewer sees as the current one.
uint64_t here() {
  if (scouting) return scoutFrom;
  if (seeking && sceneTarget == 0) return target;
  if (onGrid) return shownFrame();
  return frameOfNow();
}

void seekTo(uint64_t frame, int scene) {
  if (frame < chainFirstFrame) frame = chainFirstFrame;
  if (lastFrame && frame > lastFrame && !scouting) frame = lastFrame;
  if (scene >= 1 && sceneStarts[scene]) {
    frame = sceneStarts[scene];
    scene = 0;
  }
  if (scene == 0 && paused && onGrid && !seeking && !rewindWanted && frame == shownFrame()) {
    announce = true;  // already there
    return;
  }
  bool forward = onGrid && !rewindWanted && (scene ? scene > sceneNow : frame >= frameNo());
  if (forward) {
    // Far ahead, a checkpoint already made there is nearer than running on.
    const Checkpoint* from = checkpointFor(frame, scene);
    if (from && from->frame > frameNo() + checkpointEvery) forward = false;
  }
  target = frame;
  sceneTarget = scene;
  seeking = true;
  if (!forward) {
    rewindWanted = true;
    return;
  }
  if (scene == 0 && frame == frameNo()) {
    // The very next frame: drawn as it comes.
    reach();
    runOne = true;
    return;
  }
  beginDiscard();
  platformShowSwaps(false);
  audioHoldOutput(true);
}

// Paused: run on to the show's end unseen (from the furthest checkpoint),
// then back to the paused frame.
void startScouting() {
  if (scouting || scouted || !paused || seeking || rewindWanted || !onGrid) return;
  scoutFrom = shownFrame();
  scouting = true;
  seekTo(pastTheEnd, 0);
}

// A command while scouting: the show is at the paused frame again as far as
// the command can tell; it goes back there unless the command moves it.
void stopScouting() {
  if (!scouting) return;
  scouting = false;
  int scene = 0;
  if (preparing) {
    // Whatever the key does, it does from the show's first frame (or the
    // start asked for), paused there (Space plays).
    preparing = false;
    scene = prepareToScene;
    prepareToScene = 0;
    blackenBothBuffers();
  }
  quietArrival = true;
  seekTo(scoutFrom, scene);
}

void pauseNow() {
  if (paused) return;
  paused = true;
  audioHoldOutput(true);
  if (onGrid && !seeking) {
    // Already on a grid frame: the show stops right there.
    platformShowSwaps(true);
    announce = true;
    return;
  }
  seekTo(here(), 0);
}

void resume() {
  if (!paused) return;
  paused = false;
  if (seeking) return;  // the seek hands over once it arrives
  platformEndCatchUp();
  audioHoldOutput(false);
  onGrid = false;
}

int sceneOfFrame(uint64_t frame) {
  int scene = 1;
  for (int k = 2; k <= sceneCount; ++k) {
    uint64_t start = sceneStarts[k] ? sceneStarts[k] : studyEstimatedSceneStart(k);
    if (frame >= start) scene = k;
  }
  return scene;
}

uint64_t sceneStartOf(int scene) {
  return sceneStarts[scene] ? sceneStarts[scene] : studyEstimatedSceneStart(scene);
}

bool takeMessage(const Message& message) {
  if (message.kind == msgLButtonDown) {
    uint64_t frame = 0;
    if (!timelineShown || !timelineFrameAt(int(message.lParam & 0xFFFF), int(message.lParam >> 16), &frame))
      return false;  // ends the show, as ever
    studySeekFrame(frame);
    return true;
  }
  if (message.kind != msgKeyDown) return false;
  bool shift = (message.lParam & keyShift) != 0;
  switch (message.wParam) {
    case keySpace: studyCommand(studyTogglePause); return true;
    case keyLeft: studyCommand(shift ? studyBack1 : studyBack5); return true;
    case keyRight: studyCommand(shift ? studyForward1 : studyForward5); return true;
    case keyComma: studyCommand(studyStepBack); return true;
    case keyPeriod: studyCommand(studyStepForward); return true;
    case keyPageUp: studyCommand(studyPreviousScene); return true;
    case keyPageDown: studyCommand(studyNextScene); return true;
    case keyHome: studyCommand(studyHome); return true;
    case keyTab: studyCommand(studyToggleTimeline); return true;
    default: return false;
  }
}

// Right after every swap, set-up frames included: arriving at a seek's
// frame, and holding the show while paused.
void afterSwap() {
  if (!chainRunning || rewindWanted || quitSeen) return;
  if (seeking) {
    if (sceneTarget == 0 && frameNo() >= target) reach();
    return;
  }
  runOne = false;
  holding = true;
  while (paused && !seeking && !rewindWanted && !runOne) {
    if (announce) {
      announce = false;
      printWhere();
    }
    if (redrawWanted) {
      redrawWanted = false;
      // The paused frame again, with or without the timeline: from the copy
      // kept of it, or else reached anew.
      if (platformMode() == platformLive && timelineShowHeldFrame()) continue;
      target = shownFrame();
      sceneTarget = 0;
      seeking = true;
      rewindWanted = true;
      break;
    }
    if (platformMode() == platformVirtual) {
      unsigned before = commandsTaken;
      if (pauseScript) pauseScript();
      if (commandsTaken == before) resume();
      continue;
    }
    if (platformPeekMessage()) {
      Message message;
      if (!platformGetMessage(&message)) {
        quitSeen = true;
        holding = false;
        return;
      }
      platformDispatchMessage(message);
      idleSinceMicros = 0;
      continue;
    }
    // A while with nothing to do: make the checkpoints ahead.
    uint64_t now = platformWallMicros();
    if (!idleSinceMicros) idleSinceMicros = now;
    // (Not where every picture shown leaves the buffer cleared, the page's
    // canvas: the unseen frames would blank the paused one.)
    if (!scouted && !platformShownFramesClear() && now - idleSinceMicros >= scoutAfterIdleMicros) {
      idleSinceMicros = 0;
      startScouting();
      break;
    }
    platformIdle(10);
  }
  holding = false;
  // Whatever a scene draws before the frame loop can leave it is not shown.
  if (rewindWanted) {
    beginDiscard();
    platformShowSwaps(false);
  }
}

// At the top of every frame of a scene on the grid: a checkpoint when one
// is due there.
void atFrameTop(const SceneLoop&) {
  if (preparing && scouting && platformMode() == platformLive) {
    uint64_t now = platformWallMicros();
    if (now - preparePaintMicros >= 100000) {
      preparePaintMicros = now;
      uint64_t end = studyEstimatedEnd();
      drawCatchUpScreen(end ? double(frameNo()) / double(end) : 0.0);
      platformPresentNow();
    }
  }
  if (!chainRunning || !onGrid || rewindWanted || quitSeen || sceneNow < 1) return;
  uint64_t frame = frameNo();
  if (frame % checkpointEvery != 0 || checkpoints.count(frame)) return;
  bool wasDiscarding = discarding;
  endDiscard();  // the window's own box is what the frames after see
  Checkpoint& kept = checkpoints[frame];
  keepCheckpoint(&kept, frame, sceneNow, beginTicks);
  checkpointsKept += checkpointBytes(kept);
  if (wasDiscarding) beginDiscard();
}

// After every frame of a scene's loop: leave it for a rewind, or end.
int afterFrame(const SceneLoop&) {
  if (quitSeen) return 0;
  if (rewindWanted) return sceneLeftToRewind;
  // Live play: the music's positions are remembered ahead, a little each
  // frame, so that a seek anywhere finds them.
  if (!paused && !seeking && platformMode() == platformLive) audioRememberAhead(1.0);
  return 1;
}

}  // namespace

void setStudyMode(bool enable) {
  on = enable;
  paused = seeking = rewindWanted = announce = redrawWanted = runOne = false;
  onGrid = false;
  sceneNow = 0;
  lastFrame = 0;
  for (uint64_t& start : sceneStarts) start = 0;
  timelineShown = enable;
  setStudyHook(enable ? afterFrame : nullptr);
  setFrameTopHook(enable ? atFrameTop : nullptr);
  forgetCheckpoints();
  resumedScene = 0;
  scouting = scouted = quietArrival = preparing = false;
  prepareToScene = 0;
  idleSinceMicros = 0;
  audioRememberPositions(enable);
  platformSetStudySwapHook(enable ? afterSwap : nullptr);
  chainRunning = quitSeen = false;
  chainFirstFrame = 0;  // no chain yet: commands wait for this run's
  discarding = false;
  studyMessages = enable ? takeMessage : nullptr;
  platformSetOverlayHooks(enable ? drawTimeline : nullptr, enable ? eraseTimeline : nullptr);
  timelineForgetHeldFrame();
}

bool studyMode() { return on; }

size_t studyKeptBytes() {
  return sizeof top + topRecordBytes() + checkpointsKept + audioRememberedBytes() + timelineKeptBytes();
}

void setStudyPauseScript(void (*script)()) { pauseScript = script; }

uint64_t studyShownFrame() { return scouting ? scoutFrom : shownFrame(); }
uint64_t studyDrawingFrame() { return frameNo(); }
uint64_t studyFrameNow() {
  if (scouting) return scoutFrom;
  if (onGrid || platformMode() != platformLive) return frameNo();
  return frameOfNow();
}
bool studyPaused() { return paused; }
bool studySeeking() { return seeking; }
bool studyHolding() { return holding; }
int studyScene() { return sceneNow; }
uint64_t studySceneStart(int scene) { return scene >= 1 && scene <= sceneCount ? sceneStarts[scene] : 0; }

void studySeekFrame(uint64_t frame) {
  if (!on || chainFirstFrame == 0) return;
  ++commandsTaken;
  stopScouting();
  seekTo(frame, 0);
}

void setStudyPrepareAtStart(bool prepare) { prepareAtStart = prepare; }

void studyPrepare() {
  if (!on || chainFirstFrame == 0 || !paused) return;
  ++commandsTaken;
  startScouting();
}

bool studyPrepared() { return scouted; }

void studyCommand(int command) {
  if (!on || chainFirstFrame == 0) return;
  ++commandsTaken;
  stopScouting();
  const int64_t second = gridFps;
  auto by = [](int64_t frames) {
    int64_t to = int64_t(here()) + frames;
    seekTo(to < 0 ? 0 : uint64_t(to), 0);
  };
  switch (command) {
    case studyTogglePause:
      if (paused) resume();
      else pauseNow();
      break;
    case studyBack5: by(-5 * second); break;
    case studyForward5: by(5 * second); break;
    case studyBack1: by(-second); break;
    case studyForward1: by(second); break;
    case studyStepBack:
    case studyStepForward: {
      uint64_t from = here();
      paused = true;
      audioHoldOutput(true);
      int64_t to = int64_t(from) + (command == studyStepForward ? 1 : -1);
      seekTo(to < 0 ? 0 : uint64_t(to), 0);
      break;
    }
    case studyPreviousScene: {
      uint64_t at = here();
      int scene = sceneOfFrame(at);
      if (at <= sceneStartOf(scene) && scene > 1) --scene;
      seekTo(sceneStartOf(scene), scene);
      break;
    }
    case studyNextScene: {
      int scene = sceneOfFrame(here());
      if (scene < sceneCount) seekTo(sceneStartOf(scene + 1), scene + 1);
      break;
    }
    case studyHome: seekTo(chainFirstFrame, 1); break;
    case studyToggleTimeline:
      timelineShown = !timelineShown;
      if (!timelineShown) eraseTimeline();
      if (paused && !seeking) redrawWanted = true;
      break;
    default: break;
  }
}

void studyShowBegins() {
  if (!on) return;
  frameBase = platformFrameCount();
  beginTicks = platformTicks();
}

void studyChainReady() {
  if (!on) return;
  chainFirstFrame = frameNo();
  glGetFloatv(GL_PROJECTION_MATRIX, top.projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, top.modelview);
  glGetFloatv(GL_TEXTURE_MATRIX, top.texture);
  glGetIntegerv(GL_SCISSOR_BOX, top.box);
  top.width = screenWidth;
  top.height = screenHeight;
  // Everything else the scenes rely on, kept on the attribute stack for
  // the whole run (the show pushes nothing across frames).
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  top.lastFrameTick = lastFrameTick;
  top.elapsedMs = elapsedMs;
  top.stepCounter = stepCounter;
  top.lastTick10 = lastTick10;
  top.tickCount = tickCount;
  keepTopRecords();
  forgetCheckpoints();
  resumedScene = 0;
  sceneNow = 0;
  chainRunning = true;
  timelineLearnScenes(chainFirstFrame);
  // Live play is off the grid (also after a --start-at catch-up) until a
  // rewind puts it there.
  onGrid = false;
  uint64_t playFrom = chainFirstFrame;
  prepareToScene = 0;
  if (!prepareAtStart || platformMode() != platformLive) return;
  if (catchingUp() && !catchUpHandOver(&playFrom, &prepareToScene)) return;
  if (playFrom < chainFirstFrame) playFrom = chainFirstFrame;
  // Nothing of the first frame is shown: the show winds back onto the
  // grid at once and scouts from there (a start part-way is not caught up
  // to: this way reaches it too, and keeps checkpoints on the way).
  preparing = true;
  preparePaintMicros = 0;
  paused = true;
  audioHoldOutput(true);
  beginDiscard();
  platformShowSwaps(false);
  scoutFrom = playFrom;
  scouting = true;
  target = pastTheEnd;
  sceneTarget = 0;
  seeking = true;
  rewindWanted = true;
}

int studyResumeScene() { return on ? resumedScene : 0; }

void studyEnterScene(int number) {
  if (!on) return;
  sceneNow = number;
  if (number == resumedScene) {
    // Part-way through, from a checkpoint.
    resumedScene = 0;
    return;
  }
  if (onGrid && number >= 1 && number <= sceneCount) sceneStarts[number] = frameNo();
  if (seeking && sceneTarget == number) reach();
}

bool studyChainAgain(bool rewinding, bool completed) {
  if (!on) return false;
  if (quitSeen) return false;
  if (!rewinding) {
    if (!completed) return false;
    // Ran past the end while seeking: the last frame, paused (or, when
    // scouting, back to the frame paused on).
    if (!seeking || !onGrid) return false;
    lastFrame = shownFrame();
    paused = true;
    target = lastFrame;
    sceneTarget = 0;
    if (scouting) {
      scouting = false;
      scouted = true;
      quietArrival = true;
      target = scoutFrom;
      if (preparing) {
        // Ready: play from the first frame (or the start asked for).
        preparing = false;
        paused = false;
        if (prepareToScene) {
          target = sceneStartOf(prepareToScene);
          catchUpArrivedAt(target);
          prepareToScene = 0;
        }
        blackenBothBuffers();
      }
    }
  }
  rewindWanted = false;
  // GL state, matrices and box as at the top of the chain.
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(top.projection);
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(top.texture);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(top.modelview);
  glPopAttrib();
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  followResize();
  discarding = false;
  // Checkpoints made for another window size are no use.
  if (!checkpoints.empty() &&
      (checkpoints.begin()->second.width != screenWidth || checkpoints.begin()->second.height != screenHeight))
    forgetCheckpoints();
  const Checkpoint* from = seeking ? checkpointFor(target, sceneTarget) : nullptr;
  // The clock on the 60 fps grid, as from the show's first frame.
  audioHoldOutput(true);
  platformRewindClock(gridFps, 1);
  beginTicks = platformTicks();
  onGrid = true;
  chainRunning = true;
  if (from) {
    // From the checkpoint: its scene's record, clocks, music and GL state.
    putCheckpointBack(*from, beginTicks);
    frameBase = platformFrameCount() - from->frame;
    sceneNow = from->scene;
    resumedScene = from->scene;
    resumeNextScene();
    beginDiscard();
  } else {
    // From the top: the scene records as they were.
    putTopRecordsBack();
    lastFrameTick = top.lastFrameTick;
    elapsedMs = top.elapsedMs;
    stepCounter = top.stepCounter;
    lastTick10 = top.lastTick10;
    tickCount = top.tickCount;
    resetRandom();
    musicPosition = musicOrder = musicRow = 0;
    sceneNow = 0;
    resumedScene = 0;
    frameBase = platformFrameCount();
    // The frames before the chain go by undrawn; the music starts where it
    // started.
    beginDiscard();
    chainRunning = false;
    while (frameNo() < chainFirstFrame) platformSwapBuffers();
    chainRunning = true;
    audioRewind();
  }
  if (seeking && sceneTarget == 0 && frameNo() >= target) reach();
  return true;
}
