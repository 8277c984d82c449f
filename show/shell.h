// The demo shell: settings, the demo clock, the window procedure and the
// entry point's steps. Plain globals, shared by every part of the show.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Settings (chosen by the setup dialog or the command line).
extern int screenWidth;    // render size in pixels; every resize replaces it
extern int screenHeight;
extern int windowMode;     // 1 fullscreen, 2 window
extern int soundDevice;    // -1 default device, -2 no sound
extern int setupCancelled;

// Demo clock. One update step is one millisecond of animation.
extern uint32_t startTick;
extern int lastFrameTick;
extern int elapsedMs;
extern int stepCounter;
extern uint32_t musicPosition;
extern uint32_t musicOrder;  // low 16 bits of the position
extern uint32_t musicRow;    // high 16 bits

// GL name of texture 101, the loading banner.
extern unsigned int bannerTexture;

void resetStartTick();
// Milliseconds since startTick, as the scenes read the clock.
uint32_t demoMs();

// Runs the setup dialog before the window exists; null goes on with the
// settings as they are.
extern void (*setupDialog)();

void setDefaultSettings();
void resizeViewport();
void createGLContext();
void windowProcedure(const Message& message);
// Study mode: sees every message first; true when it has taken it.
extern bool (*studyMessages)(const Message& message);
// Stops the music, restores the display mode, deletes the GL context.
// Acts only on what is still held, so it can run any number of times.
void cleanUp();

// Music start-up; false when the show cannot go on (message shown).
bool startMusic();
// Reads the heard position into musicPosition, musicOrder and musicRow.
void readMusicPosition();
