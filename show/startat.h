// Starting the show anywhere: the show runs from its beginning in virtual
// time at the run's frame rate, drawing nothing, until it reaches the start
// (a time, or the first frame of a scene), and goes on from there in exactly
// the state a full run has at that moment.
#pragma once

#include <cstdint>
#include <string>

enum StartKind { startNone = 0, startSeconds, startScene };

struct StartAt {
  int kind = startNone;
  double seconds = 0;  // startSeconds: show time of the first frame wanted
  int scene = 0;       // startScene: 1 to 10
};

// Reads a plain decimal number: digits with an optional fraction ("95",
// "95.5", ".5"), nothing else (no sign, spaces, exponent or hex).
bool parseDecimal(const std::string& text, double* out);
// Parses WHEN: seconds (95, 95.5), minutes and seconds (1:35), or scene:N.
// False with a one-line message otherwise.
bool parseStartAt(const char* text, StartAt* out, std::string* error);
// The whole show's first frame at or after the time: ceil(seconds * fps).
uint64_t frameAtOrAfter(double seconds, unsigned fpsNum, unsigned fpsDen);

// Set before the show runs. audioOnly: draw nothing for the whole run (only
// the audio is wanted).
void setStartAt(const StartAt& start, unsigned fpsNum, unsigned fpsDen, bool audioOnly = false);
void clearStartAt();

// True until the show reaches the start frame (frames before it are not
// shown or captured).
bool catchingUp();
// The whole show's number of the frame being drawn now (swaps so far).
uint64_t showFrame();
// The first frame shown; valid once catchingUp() is false.
uint64_t startFrame();
// The first frame shown and the time it took, once reached.
double catchUpWallSeconds();

// The demo's hooks, in the order a run meets them.
void catchUpBegin();                // before the first swap of the run
// After the letterbox, before the first scene; the order each scene starts
// at tells live play how far a scene start is.
void catchUpChainStarts(const uint32_t* sceneFirstOrders, int count);
void catchUpEnterScene(int number); // 1 to 10, before the scene's routine
void catchUpBeforeRender();         // each frame, after the steps, before drawing
void catchUpBoxChanged();           // the scissor box was set (a resize)
// Study mode makes its own way to the start instead (from the top, keeping
// its checkpoints on the way): the catch-up stops here, without showing
// anything, and tells the start: the frame of a time start, or the scene of
// a scene start (0 otherwise). False when there is nothing to hand over.
bool catchUpHandOver(uint64_t* frame, int* scene);
// The frame a handed-over scene start turned out to be (for startFrame()).
void catchUpArrivedAt(uint64_t frame);
// After the scene chain: false when the show ended before the start (the
// message has been written).
bool catchUpFinish(bool chainCompleted);
// Live play's loading screen while catching up: the loading banner and a
// bar done (0 to 1) of the way across, over the whole window, leaving every
// piece of GL state as it was.
void drawCatchUpScreen(double done);
// Both buffers of the window black (live play, before a first frame shown
// after a loading screen); GL state stays as it was.
void blackenBothBuffers();
// A quick check once the music is loaded: false (message written) when a
// time start lies well past the end of the show.
bool startWithinShow();
