// Scene: closing credits. Its state is one record, so that tests can set a
// moment up and look at what a step or a frame did.
#pragma once

#include <cstdint>

const int creditsCardCount = 3;
// The scene lasts this long from its set-up, whatever the music does.
const uint32_t creditsLengthMs = 34000;

struct CreditsState {
  uint32_t sceneStart;  // demo-clock milliseconds at set-up
  int running;          // cleared once the scene has lasted creditsLengthMs
  float brightness;     // closing picture and both meshes
  float endAlpha;       // closing picture, 0..1
  float knotOffset;     // the solid mesh sits at z = -2 - knotOffset
  float knotSpin;       // turn of both meshes, degrees
  float cardX[creditsCardCount];      // left edges in virtual pixels
  float cardAlpha[creditsCardCount];
};

extern CreditsState creditsState;
