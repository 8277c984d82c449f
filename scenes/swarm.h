// The opening scene's own state: the breathing swarm of sprites, the two
// picture fades, the glow layer, the wide-angle ball and the white cover.
// Made at set-up; tests and benchmarks look at it between frames.
#pragma once

#include "mesh/mesh.h"

const int swarmSize = 300;

struct SwarmState {
  MeshVertex* swarmBase;  // swarmSize base offsets, each coordinate in -1..1
  MeshVertex* swarmPos;   // swarmSize positions around the centre, every frame
  float* swarmPhase;      // swarmSize breathing phases, radians
  int swarmCount;         // sprites drawn, 0..swarmSize
  int lastCountTick;      // ms since startTick of the last new sprite
  float picture1Fade;     // texture 105 layer
  float picture2Fade;     // texture 106 layer
  float glowPhase;        // pulse of the texture 120 layer, part of the ball's turn
  float scrollPhase;      // vertical drift of the texture 120 layer
  float ballSpin;         // degrees
  float swarmAlpha;
  float swarmDepth;       // extra depth behind z = -10, 10 down to -5
  float swarmShiftX;      // up to 4.2
  float swarmShiftY;      // up to 1.5
  float whiteFade;        // the white cover at the end, up to 1
};

extern SwarmState swarmState;
