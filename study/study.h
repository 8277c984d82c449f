// Study mode: pause, step and seek the show, exactly. Every frame reached by
// a pause, a seek or a step is the frame a straight run at 60 frames a
// second draws under that number: the show is wound back to the last
// checkpoint before the frame, or else to the top of the scene chain (GL
// state, scene records, the shared generator, the demo clock and the music
// as they were there), and runs forward on the 60 fps grid without drawing
// until it reaches the frame. Forward from a frame already on the grid it
// just runs on, unless a checkpoint is nearer.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// What the keys do, also open to scripts and tests.
enum StudyCommand {
  studyTogglePause = 0,
  studyBack5, studyForward5, studyBack1, studyForward1,
  studyStepBack, studyStepForward,
  studyPreviousScene, studyNextScene, studyHome,
  studyToggleTimeline,
};

// Switches study mode on for the next run (off: the show as it always is).
void setStudyMode(bool on);
bool studyMode();
void studyCommand(int command);
// Seeks to a frame on the 60 fps grid, keeping pause as it is.
void studySeekFrame(uint64_t frame);
// Paused: makes the checkpoints to the show's end now (live play does it by
// itself once paused a moment), then stands on the paused frame again.
void studyPrepare();
// Whether checkpoints reach the show's end.
bool studyPrepared();
// Live play from the top makes them first, behind a loading bar, and plays
// when they are made or at the first key (on unless switched off).
void setStudyPrepareAtStart(bool prepare);

// Where the show is: the frame shown last on the 60 fps grid numbering, and
// whether it is paused, still seeking, on the grid.
uint64_t studyShownFrame();
// The number of the frame being drawn now (before its swap).
uint64_t studyDrawingFrame();
// The same in live play: the grid frame of the show's time now.
uint64_t studyFrameNow();
bool studyPaused();
bool studySeeking();
// Paused and standing on the frame shown, waiting for a command (a paused
// show still arriving at its frame is not).
bool studyHolding();
int studyScene();  // 1 to 10, 0 before the chain
// The first frame of each scene once met on the grid (0 while unknown).
uint64_t studySceneStart(int scene);

// Bytes study mode keeps to seek: the top of the chain, the checkpoints and
// the music's remembered positions.
size_t studyKeptBytes();

// Tests: called in place of waiting for keys while paused in virtual mode;
// when it issues no command the show plays on.
void setStudyPauseScript(void (*script)());

// The demo's hooks, in the order a run meets them; each does nothing when
// study mode is off.
void studyShowBegins();     // before the run's first swap
void studyChainReady();     // letterbox set, before the first scene
// The scene a rewind put back part-way (1 to 10; the chain goes on from
// it, its set-up skipped), 0 when the chain starts from its top.
int studyResumeScene();
void studyEnterScene(int number);
// After the chain stopped for a rewind (or ran to its end): true when it
// must start again from its top; the clock, GL, music and records are then
// back where they were at studyChainReady.
bool studyChainAgain(bool rewinding, bool completed);

// The timeline (timeline.cpp).
extern bool timelineShown;
void drawTimeline();
void eraseTimeline();
// Live play, paused: shows the paused frame again (with the timeline when
// shown); false when it has none kept.
bool timelineShowHeldFrame();
void timelineForgetHeldFrame();
size_t timelineKeptBytes();
// The frame a click at picture row/column lands on, or false off the bar.
bool timelineFrameAt(int x, int y, uint64_t* frame);
// Estimated length of the show and its scene starts, in grid frames.
uint64_t studyEstimatedEnd();
uint64_t studyEstimatedSceneStart(int scene);
// Estimates the scene starts from the music, for a chain starting at frame.
void timelineLearnScenes(uint64_t chainFirstFrame);
