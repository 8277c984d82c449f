// Scene: pipes and sparkles over a map. Its state is one record, so that
// tests can set a moment up and look at what a step or a frame did.
#pragma once

const int pipesSparkleCount = 20;
const int pipesPipeCount = 3;

struct PipesState {
  float brightness;    // fade of the map, the pipes and the sparkles
  float overlayAlpha;  // fade of the caption picture, 0..0.8
  float sparkleX[pipesSparkleCount];      // position along the pipe
  float sparklePhase[pipesSparkleCount];  // phase of the sway
  float pipeAngle[pipesPipeCount];        // turn about the view axis, degrees
  float mapBob;        // phase of the map quad's bob and swing
  float mapPulse;      // phase of the map quad's alpha pulse
  float sparkleSpin;   // roll of every sparkle sprite, degrees
  float pipeScroll;    // texture scroll of the pipes
};

extern PipesState pipesState;

// Degrees per step added to each pipe's angle, and each pipe's depth.
extern const float pipeTurnRate[pipesPipeCount];
extern const float pipeDepth[pipesPipeCount];
