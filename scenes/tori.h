// Scene: expanding torus crosses. Its state is one record, so that tests can
// set a moment up and look at what a step, a tick or a frame did.
#pragma once

const int toriCrossCount = 15;

struct ToriState {
  float crossRadius[toriCrossCount];  // distance of a cross's tori from the centre, less 0.2
  float spinX, spinY, spinZ;          // tumble of the arrangement, degrees
  float brightness;                   // background, clear colour and tori; no floor
  float overlayAlpha;                 // caption, 0..0.8
};

extern ToriState toriState;
